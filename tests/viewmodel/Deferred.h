#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A result a test hands over when it chooses: co_await suspends until
// resolve(), which resumes the waiting coroutine on the spot.
template <class T>
class Deferred {
public:
    bool await_ready() const { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { m_state->waiter = handle; }
    T await_resume() { return *m_state->value; }

    void resolve(T value)
    {
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {}))
            waiter.resume();
    }
    bool isWaiting() const { return bool(m_state->waiter); }
    bool isResolved() const { return m_state->value.has_value(); }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
