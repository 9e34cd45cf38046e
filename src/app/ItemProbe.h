#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// A debug lookup for tests that drive the program from outside as a user
// would: on a local socket, it answers where named QML items are on screen
// and what text they show. It reads the scenes only (never the view model).
// Off unless $QUILLORBIT_ITEM_PROBE names the socket's path.
//
// One JSON object per line each way. Requests:
//   {"items": "<objectName>"}  every item of that name in any window:
//       {"items": [{"window" (its index in the windows' list),
//       "windowExposed", "windowActive", "x", "y", "width", "height"
//       (screen, logical pixels: the X screen's pixels divided by
//       "devicePixelRatio", its window's display scale), "visible" (drawn somewhere in the window,
//       not cut off by a clipping parent), "opacity" (with its parents'),
//       "centreInView" (what a click lands on), "enabled", "text"? (as drawn: a
//       password as its mask), "checked"?, "selected"?, "texts": [the visible texts drawn
//       inside it, in tree order]}]}
//   {"windows": true}  every window: {"windows": [{"title", "windowId" (the
//       native one, as text; "0" before it has one), "type", "x", "y",
//       "width", "height", "visible", "exposed", "active", "minimized",
//       "devicePixelRatio", "sceneGraph" (what draws it: "software",
//       "opengl"; empty until it has drawn)}]}
//   {"watch": "<objectName>", "text": "<words>"}  from now on, notes the
//       first frame swapped in which an item of that name draws a text
//       containing the words (a benchmark times what reaches the screen):
//       {"armedAt": <ns>}
//   {"drawn": "<objectName>"}  that frame's swap, once it happened:
//       {"armedAt": <ns>, "drawnAt": <ns>?}
//   {"frames": true}  every window's frames swapped since it was first
//       asked about: {"frames": [{"title", "type", "visible", "swapped"}]}
//   Times are nanoseconds of the monotonic clock (CLOCK_MONOTONIC), which
//   every process on the machine shares.
class ItemProbe : public QObject {
    Q_OBJECT

public:
    explicit ItemProbe(const QString& socketPath, QObject* parent = nullptr);
    ~ItemProbe() override;

    // Listening when the variable is set; none otherwise.
    static std::unique_ptr<ItemProbe> fromEnvironment();

    // The answer to one request line (without its line feed).
    static QByteArray answer(const QByteArray& request);

private:
    void serve(QLocalSocket* socket);

    std::unique_ptr<QLocalServer> m_server;
};
