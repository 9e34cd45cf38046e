#pragma once

// Inside the HTTP transport (not for its users): what a transfer of send() and
// one of open() share. Include from src/core only.

#include "core/HttpTransport.h"

#include <QObject>

#include <coroutine>

namespace HttpDetail {

// Owns one transfer and the coroutine waiting on it: the time-outs, the
// caller's cancellation, the head, the outcome. Resumption always happens on
// a later turn of the event loop, never inside a signal of the transfer, so
// the awaiting coroutine may drop the transfer freely. Made through create(),
// whose deleter stops the transfer and deletes the object on a later turn.
class TransferDriver : public QObject {
public:
    enum class Wait { head, data, finished };

    template <class Driver, class... Args>
    static std::shared_ptr<Driver> create(Args&&... args)
    {
        return std::shared_ptr<Driver>(new Driver(std::forward<Args>(args)...),
                                       [](Driver* driver) { static_cast<TransferDriver*>(driver)->dispose(); });
    }

    struct Awaiter {
        TransferDriver* driver;
        Wait wait;
        bool await_ready() const { return driver->isReady(wait); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            driver->m_waiter = handle;
            driver->m_waitFor = wait;
        }
        void await_resume() const {}
    };
    Awaiter until(Wait wait) { return Awaiter{this, wait}; }

    // Resumes on a later turn of the event loop, so a reader that is handed
    // bytes without waiting still lets the rest of the program run. Like
    // every wait, a disposed driver resumes nothing.
    struct TurnAwaiter {
        TransferDriver* driver;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            driver->m_waiter = handle;
            driver->m_waitFor = Wait::data;
            driver->postResume();
        }
        void await_resume() const {}
    };
    TurnAwaiter nextTurn() { return TurnAwaiter{this}; }

    bool headReady() const { return m_headReady; }
    bool isFinished() const { return m_finished; }
    const std::optional<int>& status() const { return m_status; }
    const HttpHeaders& headers() const { return m_headers; }
    void throwIfFailed() const
    {
        if (m_failure)
            throw *m_failure;
    }

    // Body bytes ready to hand out, without waiting (at most `maxBytes`; zero: all).
    virtual QByteArray takeAvailable(qint64 maxBytes) = 0;

    void noteActivity();
    // The stream's owner went away: stop the transfer, wake a reader.
    void abandon();

protected:
    TransferDriver(Scheduler& scheduler, HttpTimeouts timeouts);

    // Arms the idle limit, the head limit and the given overall limit (zero: none).
    void startTimers(std::chrono::milliseconds overall);
    // On the main thread the transfer stops at once, so an owner that cancels
    // in its destructor leaves nothing running; from another thread the stop
    // hops to the main thread first.
    void watchCancellation(const std::optional<CancelToken>& cancel, const std::weak_ptr<TransferDriver>& self);

    // Whether bytes wait for a reader (a transfer may prepare them here).
    virtual bool hasData() = 0;
    // Stops the transfer at once; called once, after the outcome is set.
    virtual void abortTransfer() = 0;
    // Lets go of the transfer's objects (the driver is being disposed).
    virtual void releaseTransfer() = 0;

    void setHead(std::optional<int> status, HttpHeaders headers);
    // The outcome: a clean end, or the failure.
    void finish(std::optional<TransportError> failure = std::nullopt);
    void fail(TransportError::Kind kind, const QString& message);
    void wake();

    Scheduler& m_scheduler;
    HttpTimeouts m_timeouts;

private:
    bool isReady(Wait wait);
    void postResume();
    void armIdle(std::chrono::milliseconds delay);
    void dispose();

    TimerHandle m_idleTimer;
    TimerHandle m_overallTimer;
    TimerHandle m_headTimer;
    CancelToken::Subscription m_cancelSubscription;
    std::chrono::milliseconds m_lastActivity{0};
    bool m_headReady = false;
    bool m_finished = false;
    std::optional<int> m_status;
    HttpHeaders m_headers;
    std::optional<TransportError> m_failure;
    std::coroutine_handle<> m_waiter;
    Wait m_waitFor = Wait::finished;
    bool m_resumePosted = false;
};

// Opens a streamed request on a connection of its own (HTTP/1.1 over TCP or
// TLS) and returns its driver; throws TransportError when the request is
// refused before anything is sent.
std::shared_ptr<TransferDriver> openStreamTransfer(Scheduler& scheduler, HttpTimeouts timeouts,
                                                   const HttpRequest& request,
                                                   const std::optional<CancelToken>& cancel);

// Throws TransportError(invalidRequest) for a header we refuse to send.
void checkHeaders(const HttpRequest& request);

} // namespace HttpDetail
