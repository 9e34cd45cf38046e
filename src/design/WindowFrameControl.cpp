/*
 * Turns pointer gestures on a window's own chrome into moves, resizes and zooms of one QWindow. A
 * gesture is first offered to the platform; only when that is declined does the class record the
 * press, and drag() then derives each new geometry from this record until endDrag(). toggleZoom()
 * keeps the earlier frame, and the presence of that frame is itself the zoomed state.
 */
#include "design/WindowFrameControl.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

QRectF centredOn(const QRectF& reference, QSizeF size)
{
    return QRectF(reference.center().x() - size.width() * 0.5, reference.center().y() - size.height() * 0.5,
                  size.width(), size.height());
}

std::optional<QRectF> availableArea(const QWindow& window)
{
    if (QScreen* screen = window.screen())
        return QRectF(screen->availableGeometry());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return QRectF(screen->availableGeometry());
    return std::nullopt;
}

} // namespace

QRectF zoomedFrame(const QRectF& available, QSizeF maximum)
{
    // Each dimension is capped on its own: an area of 1920 × 1040 at the origin with a 1200 × 1200
    // maximum gives 1200 × 1040 at x = 360, y = 0.
    return centredOn(available, available.size().boundedTo(maximum));
}

QRectF resizedFrame(const QRectF& start, Qt::Edges edges, QPointF delta, QSizeF minimum, QSizeF maximum)
{
    // std::clamp is undefined when low exceeds high, so the upper limit is raised to the lower
    // one: the minimum wins.
    const auto held = [](double value, double low, double high) { return std::clamp(value, low, std::max(low, high)); };
    QRectF frame = start;
    // The held width is measured back from the fixed right edge. From x = 100, width 400, minimum
    // 300, a delta of +150 asks for 250, is held at 300 and puts the left edge at 200.
    if (edges & Qt::LeftEdge)
        frame.setLeft(start.right() - held(start.width() - delta.x(), minimum.width(), maximum.width()));
    if (edges & Qt::RightEdge)
        frame.setWidth(held(start.width() + delta.x(), minimum.width(), maximum.width()));
    if (edges & Qt::TopEdge)
        frame.setTop(start.bottom() - held(start.height() - delta.y(), minimum.height(), maximum.height()));
    if (edges & Qt::BottomEdge)
        frame.setHeight(held(start.height() + delta.y(), minimum.height(), maximum.height()));
    return frame;
}

void WindowFrameControl::setWindow(QWindow* window)
{
    if (window == m_window)
        return;
    m_window = window;
    // The drag and the restore frame belong to the previous window and must not be applied to the
    // new one.
    m_drag = Drag::none;
    m_restoreFrame.reset();
    Q_EMIT windowChanged();
    Q_EMIT zoomedChanged();
}

void WindowFrameControl::beginMove(QPointF globalPos)
{
    if (!m_window || m_window->startSystemMove())
        return;
    m_drag = Drag::move;
    m_pressPos = globalPos;
    m_pressFrame = m_window->geometry();
}

void WindowFrameControl::beginResize(int edges, QPointF globalPos)
{
    if (!m_window || edges == 0 || m_window->startSystemResize(Qt::Edges(edges)))
        return;
    m_drag = Drag::resize;
    m_edges = Qt::Edges(edges);
    m_pressPos = globalPos;
    m_pressFrame = m_window->geometry();
}

void WindowFrameControl::drag(QPointF globalPos)
{
    if (!m_window || m_drag == Drag::none)
        return;
    // Measured from the press, not from the last event, so rounding and clamping do not add up.
    const QPointF delta = globalPos - m_pressPos;
    if (m_drag == Drag::move) {
        m_window->setPosition(m_pressFrame.topLeft() + delta.toPoint());
        return;
    }
    const QRectF frame = resizedFrame(QRectF(m_pressFrame), m_edges, delta, QSizeF(m_window->minimumSize()),
                                      QSizeF(m_window->maximumSize()));
    m_window->setGeometry(frame.toRect());
}

void WindowFrameControl::endDrag()
{
    m_drag = Drag::none;
}

void WindowFrameControl::toggleZoom()
{
    if (!m_window)
        return;
    if (m_restoreFrame) {
        m_window->setGeometry(*m_restoreFrame);
        m_restoreFrame.reset();
    } else {
        const std::optional<QRectF> area = availableArea(*m_window);
        // Without a screen nothing changes and no signal is sent.
        if (!area)
            return;
        m_restoreFrame = m_window->geometry();
        // The window's own maximum may be tighter than the general cap.
        const QSizeF cap = QSizeF(m_window->maximumSize()).boundedTo(maximumWindowFrame);
        m_window->setGeometry(zoomedFrame(*area, cap).toRect());
    }
    Q_EMIT zoomedChanged();
}
