#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace CancellationDetail {
struct State;
}

// A shared cancellation flag. Copies share one state; cancel() is thread-safe,
// idempotent and runs each registered callback once, on the cancelling thread.
class CancelToken {
public:
    CancelToken();

    void cancel();
    bool isCancelled() const;

    // Unregisters its callback when destroyed (or on reset()).
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept;
        Subscription& operator=(Subscription&&) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();
        void reset();

    private:
        friend class CancelToken;
        std::weak_ptr<CancellationDetail::State> m_state;
        quint64 m_id = 0;
    };

    // Runs `callback` when the token is cancelled, at once if it already is.
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<CancellationDetail::State> m_state;
};

// Counts operations of one kind (session, capture, stream, request …). Async
// work captures the value at its start and applies its result only while
// isCurrent() still holds.
class Generation {
public:
    quint64 next() { return ++m_value; }
    quint64 current() const { return m_value; }
    bool isCurrent(quint64 value) const { return value == m_value; }

private:
    quint64 m_value = 0;
};
