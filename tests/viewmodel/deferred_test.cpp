#include "Deferred.h"

#include <QCoroTask>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Counts, through its destructor, the frames that went away.
struct FrameGuard {
    int* destroyed;
    ~FrameGuard() { ++*destroyed; }
};

// Parks the call as the fakes do: the frame keeps a copy of its own result.
QCoro::Task<QString> parkedCall(std::vector<Deferred<QString>>& pending, int* destroyed)
{
    FrameGuard guard{destroyed};
    Deferred<QString> result;
    pending.push_back(result);
    co_return co_await result;
}

// A caller two levels up, as the view model awaits a role that awaits a fake.
QCoro::Task<QString> caller(std::vector<Deferred<QString>>& pending, int* destroyed)
{
    FrameGuard guard{destroyed};
    co_return co_await parkedCall(pending, destroyed);
}

struct Outcome {
    std::optional<QString> value;
    bool abandoned = false;
};

QCoro::Task<> outerCaller(std::vector<Deferred<QString>>& pending, int* destroyed, Outcome* outcome)
{
    FrameGuard guard{destroyed};
    try {
        outcome->value = co_await caller(pending, destroyed);
    } catch (const AbandonedCall&) {
        outcome->abandoned = true;
    }
}

TEST(Deferred, ResolvingResumesTheWholeChainWithTheValue)
{
    std::vector<Deferred<QString>> pending;
    int destroyed = 0;
    Outcome outcome;
    outerCaller(pending, &destroyed, &outcome);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending.front().isWaiting());
    EXPECT_EQ(destroyed, 0);

    pending.front().resolve(QStringLiteral("done"));
    EXPECT_EQ(outcome.value, QStringLiteral("done"));
    EXPECT_EQ(destroyed, 3);
    EXPECT_TRUE(pending.front().isResolved());
}

// A call nobody answers must not keep its waiting coroutines suspended for
// ever: each frame holds the result that would resume it, and they leak.
TEST(Deferred, AnUnansweredCallFailsWhenTheTestEndsAndItsCoroutinesEnd)
{
    int destroyed = 0;
    Outcome outcome;
    {
        std::vector<Deferred<QString>> pending;
        outerCaller(pending, &destroyed, &outcome);
        ASSERT_TRUE(pending.front().isWaiting());
    }
    EXPECT_EQ(destroyed, 0);
    DeferredDetail::abandonPending(); // what the end of the test does
    EXPECT_EQ(destroyed, 3);
    EXPECT_TRUE(outcome.abandoned);
    EXPECT_FALSE(outcome.value.has_value());
}

TEST(Deferred, ACopyTheTestKeepsCanStillResolveAfterTheFakeIsGone)
{
    int destroyed = 0;
    Outcome outcome;
    std::optional<Deferred<QString>> kept;
    {
        std::vector<Deferred<QString>> pending;
        outerCaller(pending, &destroyed, &outcome);
        kept = pending.front();
    }
    EXPECT_EQ(destroyed, 0);
    kept->resolve(QStringLiteral("late"));
    EXPECT_EQ(outcome.value, QStringLiteral("late"));
    EXPECT_EQ(destroyed, 3);
    DeferredDetail::abandonPending();
    EXPECT_FALSE(outcome.abandoned);
}

} // namespace
