#pragma once

#include "core/Cancellation.h"
#include "core/Scheduler.h"

#include <optional>
#include <utility>

// The handle of one long-running task of a kind (a debounce, a stream, a
// watchdog). Whoever starts a task of a kind first cancels the running one;
// the task itself checks its token after every wait. Assigning over a handle
// cancels the task it held, so resetting a group of handles (`tasks = {}`)
// stops them; a handle that is simply destroyed cancels nothing.
class TaskHandle {
public:
    TaskHandle() = default;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    TaskHandle(TaskHandle&& other) noexcept
        : m_token(std::exchange(other.m_token, std::nullopt))
        , m_timer(std::exchange(other.m_timer, {}))
    {
    }
    TaskHandle& operator=(TaskHandle&& other)
    {
        if (this != &other) {
            cancel();
            m_token = std::exchange(other.m_token, std::nullopt);
            m_timer = std::exchange(other.m_timer, {});
        }
        return *this;
    }
    ~TaskHandle() = default;

    // Cancels the running task, if any, and hands out the token of a new one.
    CancelToken restart()
    {
        cancel();
        m_token = CancelToken();
        return *m_token;
    }
    // A timer that runs the current task: cancelled with it, so a superseded
    // debounce lets go of what it holds at once instead of when it is due.
    void attach(TimerHandle timer) { m_timer = std::move(timer); }
    void cancel()
    {
        if (m_token)
            m_token->cancel();
        m_timer.cancel();
    }
    // Cancels and forgets.
    void reset()
    {
        cancel();
        m_token.reset();
    }
    // Forgets without cancelling (the task ended by itself).
    void clear()
    {
        m_token.reset();
        m_timer = {};
    }
    bool isRunning() const { return m_token && !m_token->isCancelled(); }
    // A debounced task whose timer has not fired yet.
    bool isDue() const { return isRunning() && m_timer.isPending(); }

private:
    std::optional<CancelToken> m_token;
    TimerHandle m_timer;
};
