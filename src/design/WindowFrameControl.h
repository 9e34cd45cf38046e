#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The largest frame the user may give a window of ours.
inline constexpr QSizeF maximumWindowFrame{1200, 1200};

// The zoomed frame: the available area capped at `maximum`, centred in it.
QRectF zoomedFrame(const QRectF& available, QSizeF maximum = maximumWindowFrame);

// Manual resizing where the window manager cannot do it: the frame dragged by
// `delta` at `edges`, held between the limits; the opposite edges stay put.
QRectF resizedFrame(const QRectF& start, Qt::Edges edges, QPointF delta, QSizeF minimum, QSizeF maximum);

// Moving, resizing and zooming a frameless window from our own chrome. The
// window manager does it where it can (startSystemMove / startSystemResize);
// without one (as under Xvfb) the window follows the pointer by hand.
class WindowFrameControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool zoomed READ isZoomed NOTIFY zoomedChanged)

public:
    using QObject::QObject;

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    bool isZoomed() const { return m_restoreFrame.has_value(); }

    // `globalPos` is the pointer in screen coordinates.
    Q_INVOKABLE void beginMove(QPointF globalPos);
    Q_INVOKABLE void beginResize(int edges, QPointF globalPos);
    Q_INVOKABLE void drag(QPointF globalPos);
    Q_INVOKABLE void endDrag();
    // Toggles between the available area (capped at 1200 × 1200) and the frame before.
    Q_INVOKABLE void toggleZoom();

Q_SIGNALS:
    void windowChanged();
    void zoomedChanged();

private:
    enum class Drag { none, move, resize };

    QPointer<QWindow> m_window;
    Drag m_drag = Drag::none;
    Qt::Edges m_edges;
    QPointF m_pressPos;
    QRect m_pressFrame;
    std::optional<QRect> m_restoreFrame;
};
