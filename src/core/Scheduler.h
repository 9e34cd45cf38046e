#pragma once

#include "Cancellation.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

// Time as the application reads it. Every elapsed-time comparison uses
// monotonicNow(); wall time only dates stored records and file names.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::milliseconds monotonicNow() const = 0;
    virtual QDateTime wallNow() const = 0;
};

namespace SchedulerDetail {
struct TimerState {
    bool done = false; // fired or cancelled
    std::function<void()> stop;
};
} // namespace SchedulerDetail

// A pending callback. Copies refer to the same callback.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<SchedulerDetail::TimerState> state)
        : m_state(std::move(state))
    {
    }
    // Idempotent; a callback that already ran is unaffected.
    void cancel();
    bool isPending() const { return m_state && !m_state->done; }

private:
    std::shared_ptr<SchedulerDetail::TimerState> m_state;
};

// Every delay, debounce, timeout and watchdog goes through one Scheduler, so
// tests can run them in virtual time. Main thread only.
class Scheduler : public Clock {
public:
    using Duration = std::chrono::milliseconds;

    // Runs `callback` once after `delay`, unless the handle is cancelled or
    // `context` (when given) is destroyed first. Equal due times run in the
    // order they were scheduled.
    virtual TimerHandle after(Duration delay, QObject* context, std::function<void()> callback) = 0;
    // A later turn of the main loop.
    TimerHandle later(QObject* context, std::function<void()> callback)
    {
        return after(Duration::zero(), context, std::move(callback));
    }
};

// Production scheduler: single-shot QTimers and the steady clock.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    TimerHandle after(Duration delay, QObject* context, std::function<void()> callback) override;
    std::chrono::milliseconds monotonicNow() const override;
    QDateTime wallNow() const override;

private:
    std::unique_ptr<QObject> m_anchor; // parent of timers that have no context
};

// co_await sleepFor(scheduler, 500ms, token) inside a QCoro coroutine.
// Resumes with true after the delay, or with false on a later turn once the
// token is cancelled (never synchronously inside cancel()).
class SchedulerSleep {
public:
    SchedulerSleep(Scheduler& scheduler, Scheduler::Duration delay, std::optional<CancelToken> token);

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const;

private:
    struct State;
    Scheduler& m_scheduler;
    Scheduler::Duration m_delay;
    std::optional<CancelToken> m_token;
    std::shared_ptr<State> m_state;
};

inline SchedulerSleep sleepFor(Scheduler& scheduler, Scheduler::Duration delay,
                               std::optional<CancelToken> token = std::nullopt)
{
    return SchedulerSleep(scheduler, delay, std::move(token));
}
