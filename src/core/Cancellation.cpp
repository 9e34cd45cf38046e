/*
 * Runs each registered callback once when a shared flag is set. Token copies own the state while
 * subscriptions only watch it, so a subscription that outlives the last token has nothing to
 * unregister. One mutex guards flag, ids and map, but callbacks run outside it.
 */
#include "Cancellation.h"

#include <map>
#include <mutex>

namespace CancellationDetail {
struct State {
    std::mutex mutex;
    bool cancelled = false;
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};
} // namespace CancellationDetail

CancelToken::CancelToken()
    : m_state(std::make_shared<CancellationDetail::State>())
{
}

void CancelToken::cancel()
{
    std::map<quint64, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Taken out under the lock and called after it, so a callback can use this token or reset
        // a subscription without deadlocking on the non-recursive mutex.
        callbacks.swap(m_state->callbacks);
    }
    for (auto& [id, callback] : callbacks)
        callback();
}

bool CancelToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

CancelToken::Subscription CancelToken::onCancel(std::function<void()> callback) const
{
    Subscription subscription;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            subscription.m_state = m_state;
            subscription.m_id = m_state->nextId++;
            m_state->callbacks.emplace(subscription.m_id, std::move(callback));
            return subscription;
        }
    }
    // Already cancelled: the callback runs on the registering thread, and the subscription
    // returned is empty.
    callback();
    return subscription;
}

CancelToken::Subscription::Subscription(Subscription&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // Unregisters the old callback first; overwriting the id would leave it registered for
        // good.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancelToken::Subscription::~Subscription()
{
    reset();
}

void CancelToken::Subscription::reset()
{
    if (auto state = m_state.lock()) {
        std::lock_guard lock(state->mutex);
        state->callbacks.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}
