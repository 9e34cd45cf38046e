/*
 * Computes positions and sizes that keep windows on their screen. The free functions work on plain
 * rectangles; the WindowPlacement methods read the frame and screen from a QWindow and pass them
 * on.
 */
#include "design/WindowPlacement.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// `start` kept `margin` inside [low, high]; where the span is too short for
// the margins, kept inside it without them.
int within(int start, int size, int low, int high, int margin)
{
    // With low 0, high 1080 and margin 24, a size of 400 may start from 24 to 656. A size of 1050
    // would need 24 to 6, so the margins are given up and it may start from 0 to 30.
    const int lowest = low + margin;
    const int highest = high - margin - size;
    if (highest >= lowest)
        return std::clamp(start, lowest, highest);
    // A size larger than the span starts at `low` and runs over the far end.
    return std::clamp(start, low, std::max(low, high - size));
}

} // namespace

QPoint dialogPosition(const QRect& parentFrame, QSize size, const QRect& available, int margin)
{
    const QPoint centred(parentFrame.x() + (parentFrame.width() - size.width()) / 2,
                         parentFrame.y() + (parentFrame.height() - size.height()) / 2);
    if (!available.isValid())
        return centred;
    // QRect::right() and bottom() name the last pixel inside, so one is added to get the exclusive
    // end.
    return {within(centred.x(), size.width(), available.left(), available.right() + 1, margin),
            within(centred.y(), size.height(), available.top(), available.bottom() + 1, margin)};
}

QPoint WindowPlacement::centredOver(QWindow* parent, int width, int height)
{
    if (!parent)
        return {};
    QScreen* screen = parent->screen();
    return dialogPosition(parent->frameGeometry(), QSize(width, height), screen ? screen->availableGeometry() : QRect(),
                          kScreenMargin);
}

QRectF keptWithin(const QRectF& frame, const QRectF& available)
{
    if (!available.isValid())
        return frame;
    // Shrinking first keeps the upper bound of each clamp below from falling under its lower
    // bound.
    const QSizeF size = frame.size().boundedTo(available.size());
    return {std::clamp(frame.x(), available.left(), available.right() - size.width()),
            std::clamp(frame.y(), available.top(), available.bottom() - size.height()), size.width(), size.height()};
}

QSize WindowPlacement::fittedToScreen(QWindow* window, int width, int height)
{
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return {width, height};
    return QSize(width, height).boundedTo(screen->availableGeometry().size());
}
