#pragma once

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// Thrown into a coroutine still waiting on a Deferred when its test ends.
struct AbandonedCall : std::runtime_error {
    AbandonedCall() : std::runtime_error("call abandoned at the end of the test") {}
};

namespace DeferredDetail {

struct Waiting {
    virtual ~Waiting() = default;
    std::coroutine_handle<> waiter;
    bool abandoned = false;
};

// Every Deferred a coroutine waits on; main thread only.
inline std::vector<std::weak_ptr<Waiting>>& pending()
{
    static std::vector<std::weak_ptr<Waiting>> list;
    return list;
}

// A test's unanswered calls end with it. Each waiting frame holds the
// Deferred that would resume it, a cycle nothing else reaches: left
// suspended, it leaks. So once the test and its fixture are gone, every
// waiter is resumed with AbandonedCall, and the coroutines unwind as they do
// when a call fails after its caller went away.
inline void abandonPending()
{
    // Unwinding may park new calls; a few rounds settle them.
    for (int round = 0; round < 100 && !pending().empty(); ++round) {
        for (const std::weak_ptr<Waiting>& entry : std::exchange(pending(), {})) {
            if (std::shared_ptr<Waiting> state = entry.lock()) {
                if (std::coroutine_handle<> waiter = std::exchange(state->waiter, {})) {
                    state->abandoned = true;
                    waiter.resume();
                }
            }
        }
    }
}

class AbandonAtTestEnd final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { abandonPending(); }
};
inline const bool abandonsAtTestEnd =
    (testing::UnitTest::GetInstance()->listeners().Append(new AbandonAtTestEnd), true);

} // namespace DeferredDetail

// A result a test hands over when it chooses: co_await suspends until
// resolve(), which resumes the waiting coroutine on the spot. A call still
// unanswered when the test ends fails with AbandonedCall.
template <class T>
class Deferred {
public:
    bool await_ready() const { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->waiter = handle;
        DeferredDetail::pending().push_back(m_state);
    }
    T await_resume()
    {
        if (!m_state->value && m_state->abandoned)
            throw AbandonedCall();
        return *m_state->value;
    }

    void resolve(T value)
    {
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {}))
            waiter.resume();
    }
    bool isWaiting() const { return bool(m_state->waiter); }
    bool isResolved() const { return m_state->value.has_value(); }

private:
    struct State final : DeferredDetail::Waiting {
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
