#include "app/WindowChrome.h"

#include "design/AppPalette.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace {
std::optional<QRectF> availableArea(const QWindow& window)
{
    if (QScreen* screen = window.screen())
        return QRectF(screen->availableGeometry());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return QRectF(screen->availableGeometry());
    return std::nullopt;
}

void front(QWindow& window)
{
    window.show();
    window.raise();
    window.requestActivate();
}

void makeFrameless(QWindow& window)
{
    if (!(window.flags() & Qt::FramelessWindowHint))
        window.setFlags(window.flags() | Qt::Window | Qt::FramelessWindowHint);
}
} // namespace

// --- WindowChromeConfigurator ---

WindowChromeConfigurator::WindowChromeConfigurator(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void WindowChromeConfigurator::setTargetSize(QSizeF size)
{
    if (size == m_targetSize)
        return;
    m_targetSize = size;
    Q_EMIT targetSizeChanged();
    scheduleConfiguration();
}

void WindowChromeConfigurator::setMinimumSize(QSizeF size)
{
    if (size == m_minimumSize)
        return;
    m_minimumSize = size;
    Q_EMIT minimumSizeChanged();
    scheduleConfiguration();
}

void WindowChromeConfigurator::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        scheduleConfiguration();
}

void WindowChromeConfigurator::scheduleConfiguration()
{
    // The item may not be in its window yet; the later turn reads the window then.
    shellScheduler().later(this, [this] { applyConfiguration(window()); });
}

void WindowChromeConfigurator::applyConfiguration(QQuickWindow* window)
{
    if (!window)
        return; // nothing recorded: a later update tries again
    const WindowChromePlan plan = planWindowChrome(m_record, quintptr(window), m_targetSize, m_minimumSize,
                                                   QRectF(window->geometry()), availableArea(*window));
    if (plan.appliesChrome) {
        makeFrameless(*window);
        // Opaque: translucency needs a compositor.
        window->setColor(AppPalette::windowSurface());
    }
    if (plan.placesFrame) {
        // Limits first: a window manager holds a shrinking window to the old minimum.
        window->setMinimumSize(plan.minimumSize.toSize());
        window->setMaximumSize(plan.maximumSize.toSize());
        window->setGeometry(plan.frame.toRect());
    }
    if (plan.appliesChrome)
        front(*window);
}

// --- MovableAuxiliaryWindowConfigurator ---

MovableAuxiliaryWindowConfigurator::MovableAuxiliaryWindowConfigurator(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void MovableAuxiliaryWindowConfigurator::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        shellScheduler().later(this, [this] { applyConfiguration(window()); });
}

void MovableAuxiliaryWindowConfigurator::applyConfiguration(QQuickWindow* window)
{
    if (!window || !needsAuxiliaryChrome(m_record, quintptr(window)))
        return;
    // Dragging its background moves it: the window's frame item does that.
    makeFrameless(*window);
}

// --- WindowFrameControl ---

void WindowFrameControl::setWindow(QWindow* window)
{
    if (window == m_window)
        return;
    m_window = window;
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
        if (!area)
            return;
        m_restoreFrame = m_window->geometry();
        const QSizeF cap = QSizeF(m_window->maximumSize()).boundedTo(maximumWindowFrame);
        m_window->setGeometry(zoomedFrame(*area, cap).toRect());
    }
    Q_EMIT zoomedChanged();
}
