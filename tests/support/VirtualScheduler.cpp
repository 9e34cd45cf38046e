/*
 * Keeps timers in an unsorted list and fires them only from advance(), which steps the clock from
 * one due time to the next. With after(100) whose callback calls after(50), advance(200) runs them
 * at 100 and 150 and ends at 200.
 */
#include "VirtualScheduler.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <algorithm>

VirtualScheduler::VirtualScheduler()
    : m_wallStart(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)
{
}

TimerHandle VirtualScheduler::after(Duration delay, QObject* context, std::function<void()> callback)
{
    auto state = std::make_shared<SchedulerDetail::TimerState>();
    // A negative delay counts as zero. `hasContext` tells a timer made without a context from one
    // whose context has died, as the QPointer is null in both cases.
    m_entries.push_back(Entry{m_now + std::max(delay, Duration::zero()), m_sequence++, context, context != nullptr,
                              state, std::move(callback)});
    return TimerHandle(state);
}

QDateTime VirtualScheduler::wallNow() const
{
    // The monotonic clock starts at 1'000'000 ms, so that start is taken off: 1500 ms later it is
    // 09:00:01.500.
    return m_wallStart.addMSecs((m_now - std::chrono::milliseconds(1'000'000)).count());
}

void VirtualScheduler::advance(Duration by)
{
    const auto target = m_now + std::max(by, Duration::zero());
    for (;;) {
        // Deliver queued signals first so cross-thread results land in order.
        QCoreApplication::sendPostedEvents();
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->due > target)
                continue;
            if (next == m_entries.end() || it->due < next->due
                || (it->due == next->due && it->sequence < next->sequence))
                next = it;
        }
        if (next == m_entries.end())
            break;
        // Taken out of the list before it runs, because the callback may call after() and
        // reallocate the vector.
        Entry entry = std::move(*next);
        m_entries.erase(next);
        m_now = std::max(m_now, entry.due);
        if (entry.state->done || (entry.hasContext && !entry.context))
            continue;
        entry.state->done = true;
        entry.callback();
    }
    m_now = target;
}

size_t VirtualScheduler::pendingCount() const
{
    // Finished timers and those with a dead context stay listed until their due time, so they are
    // left out here.
    return size_t(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
        return !e.state->done && (!e.hasContext || e.context);
    }));
}
