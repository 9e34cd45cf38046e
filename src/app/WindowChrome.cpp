/*
 * Gives windows their chrome, size and limits from invisible items. A scene change, or for the
 * main window a new size, queues a later turn, which passes the item's record and the window's
 * present state to the planning functions and carries out what they ask for. The record is updated
 * during planning, so a returned plan has to be applied: asking again would report nothing left to
 * do.
 */
#include "app/WindowChrome.h"

#include "design/AppPalette.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace {
// The available geometry leaves out areas reserved for panels and docks. With no screen at all the
// result is empty, and the plan then centres on the window's current frame.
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
    // When both sizes change before the queued turn, the first run uses both new values, and a
    // further run finds the target size recorded and places nothing.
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
    // Leaving a window is a scene change too; a turn that then finds no window does nothing.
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
    // The address serves only to tell windows apart; the plan does not dereference it.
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
    // Last, so that a window not yet shown appears frameless and at its planned place.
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
    // The null test comes first because needsAuxiliaryChrome records the window it is asked about.
    if (!window || !needsAuxiliaryChrome(m_record, quintptr(window)))
        return;
    // Dragging its background moves it: the window's frame item does that.
    makeFrameless(*window);
}

// --- WindowFrameControl ---

