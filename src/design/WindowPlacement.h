#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QtQml/qqmlregistration.h>

class QWindow;

// Where a dialog window goes: centred over the window it belongs to, kept
// inside the available area of that window's screen, `margin` from its
// edges where it has the room (a dialog of a bar at the screen's bottom
// does not sit on the bottom edge).
QPoint dialogPosition(const QRect& parentFrame, QSize size, const QRect& available, int margin);

// A window's frame kept on its screen: no larger than `available`, moved
// inside it where it reaches past an edge.
QRectF keptWithin(const QRectF& frame, const QRectF& available);

// The same for QML, from the parent window's frame and screen.
class WindowPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static constexpr int kScreenMargin = 24;

    Q_INVOKABLE static QPoint centredOver(QWindow* parent, int width, int height);
    // A size no larger than the available area of `window`'s screen.
    Q_INVOKABLE static QSize fittedToScreen(QWindow* window, int width, int height);
};
