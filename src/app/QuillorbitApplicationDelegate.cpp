/*
 * Writes a trace line at each of two launch steps, then puts one window in front on a later
 * scheduler turn. The window list is a callback read on that turn, so the choice reflects the
 * windows as they stand then.
 */
#include "app/QuillorbitApplicationDelegate.h"

#include "core/Scheduler.h"
#include "diagnostics/StartupTrace.h"

QuillorbitApplicationDelegate::QuillorbitApplicationDelegate(AppPaths paths, Scheduler& scheduler, WindowList windows,
                                                             QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_scheduler(scheduler), m_windows(std::move(windows))
{
    appendStartupBootstrapLog(m_paths, QStringLiteral("QuillorbitApplicationDelegate.init"));
}

void QuillorbitApplicationDelegate::applicationDidFinishLaunching()
{
    appendStartupBootstrapLog(m_paths, QStringLiteral("QuillorbitApplicationDelegate.applicationDidFinishLaunching"));
    // After the windows' own start-up work.
    m_scheduler.later(this, [this] {
        if (QWindow* window = chooseWindow(m_windows())) {
            window->show();
            window->raise();
            window->requestActivate();
        }
    });
}

QWindow* QuillorbitApplicationDelegate::chooseWindow(const QList<QWindow*>& windows)
{
    for (QWindow* window : windows)
        if (window && window->isVisible())
            return window;
    // Reached when none is visible: a hidden first window becomes visible through the caller's
    // show(), and null from an empty list leaves nothing to front.
    return windows.isEmpty() ? nullptr : windows.first();
}
