/*
 * One-shot delayed callbacks on Qt timers, and a coroutine sleep built on them. A TimerHandle and
 * its timer share a small state whose `done` flag settles whether the callback fires or is
 * cancelled, whichever comes first. The sleep likewise has two possible wakers, its timer and its
 * token, and a shared State that lets only the first resume the coroutine.
 */
#include "Scheduler.h"

#include <QTimer>

void TimerHandle::cancel()
{
    if (!m_state || m_state->done)
        return;
    // Set before stop() runs, so a nested cancel() returns at once.
    m_state->done = true;
    if (auto stop = std::move(m_state->stop))
        stop();
}

QtScheduler::QtScheduler()
    : m_anchor(std::make_unique<QObject>())
{
}

QtScheduler::~QtScheduler() = default;

TimerHandle QtScheduler::after(Duration delay, QObject* context, std::function<void()> callback)
{
    auto state = std::make_shared<SchedulerDetail::TimerState>();
    // The parent ties the timer to the context: destroying the context deletes the timer and its
    // callback with it.
    auto* timer = new QTimer(context ? context : m_anchor.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // A guarded pointer, because the timer may be gone with its context while handles to it
    // remain.
    QPointer<QTimer> guard(timer);
    state->stop = [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    QObject::connect(timer, &QTimer::timeout, timer, [state, timer, callback = std::move(callback)] {
        timer->deleteLater();
        if (state->done)
            return;
        // Marked done before the callback runs, so a cancel() from inside it does nothing and
        // isPending() is already false.
        state->done = true;
        state->stop = nullptr;
        callback();
    });
    timer->start(std::max<Duration>(delay, Duration::zero()));
    return TimerHandle(state);
}

std::chrono::milliseconds QtScheduler::monotonicNow() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

QDateTime QtScheduler::wallNow() const
{
    return QDateTime::currentDateTimeUtc();
}

struct SchedulerSleep::State {
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool cancelled = false;
    TimerHandle timer;
    TimerHandle cancelTurn;
    CancelToken::Subscription subscription;
    std::unique_ptr<QObject> anchor; // lives on the scheduler's thread

    void resume()
    {
        if (resumed)
            return;
        // Set first and resumed last: the coroutine may run on and destroy its awaiter inside
        // handle.resume(), so nothing may follow it.
        resumed = true;
        timer.cancel();
        cancelTurn.cancel();
        subscription.reset();
        handle.resume();
    }
};

SchedulerSleep::SchedulerSleep(Scheduler& scheduler, Scheduler::Duration delay, std::optional<CancelToken> token)
    : m_scheduler(scheduler)
    , m_delay(delay)
    , m_token(std::move(token))
    , m_state(std::make_shared<State>())
{
}

void SchedulerSleep::await_suspend(std::coroutine_handle<> handle)
{
    auto state = m_state;
    state->handle = handle;
    state->anchor = std::make_unique<QObject>();
    // The callback holds the State, keeping it alive while the timer is pending.
    state->timer = m_scheduler.after(m_delay, nullptr, [state] { state->resume(); });
    if (!m_token)
        return;
    Scheduler* scheduler = &m_scheduler;
    QPointer<QObject> anchor(state->anchor.get());
    // Weak, since the State owns the subscription and a strong reference would form a cycle.
    std::weak_ptr<State> weak = state;
    // cancel() may run on any thread: hop to the scheduler's thread, then resume on a later turn.
    state->subscription = m_token->onCancel([weak, anchor, scheduler] {
        QMetaObject::invokeMethod(
            anchor.data(),
            [weak, scheduler] {
                auto s = weak.lock();
                if (!s || s->resumed)
                    return;
                // Set before the later turn, so the sleep reports false even if the delay runs out
                // in between.
                s->cancelled = true;
                s->cancelTurn = scheduler->later(nullptr, [s] { s->resume(); });
            },
            Qt::AutoConnection);
    });
}

bool SchedulerSleep::await_resume() const
{
    return !m_state->cancelled;
}
