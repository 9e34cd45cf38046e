#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtQml/qqmlregistration.h>

class QWindow;

// Where a dialog window goes: centred over the window it belongs to, kept
// inside the available area of that window's screen, `margin` from its
// edges where it has the room (a dialog of a bar at the screen's bottom
// does not sit on the bottom edge).
QPoint dialogPosition(const QRect& parentFrame, QSize size, const QRect& available, int margin);

// The same for QML, from the parent window's frame and screen.
class WindowPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static constexpr int kScreenMargin = 24;

    Q_INVOKABLE static QPoint centredOver(QWindow* parent, int width, int height);
};
