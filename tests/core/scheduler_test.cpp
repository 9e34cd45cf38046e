/*
 * Exercises timers, coroutine sleeps, cancel tokens and generation numbers, mostly on a virtual
 * clock that the tests move themselves. A test queues work, calls advance or runDue, and then
 * reads the log or counter that the callbacks wrote to. Cancelling a sleep takes two steps: cancel
 * requests it, and a later runDue resumes the coroutine. The last test runs on the real event loop
 * instead, so it has to wait and allow some slack.
 */
#include "TestPatience.h"
#include "VirtualScheduler.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class SchedulerTest : public VirtualTimeTest {};

TEST_F(SchedulerTest, FiresInTimeOrderThenFifo)
{
    std::vector<QString> order;
    // The returned handle is dropped here and the timer still fires, so a handle is needed only
    // for cancelling or querying.
    scheduler.after(30ms, nullptr, [&] { order.push_back("c30"); });
    scheduler.after(10ms, nullptr, [&] {
        order.push_back("a10");
        // Due at 10 ms like b10 but queued later, so b10 runs first.
        scheduler.after(0ms, nullptr, [&] { order.push_back("a10+0"); });
        scheduler.after(15ms, nullptr, [&] { order.push_back("a10+15"); });
        scheduler.after(100ms, nullptr, [&] { order.push_back("late"); });
    });
    scheduler.after(10ms, nullptr, [&] { order.push_back("b10"); });
    const auto start = scheduler.monotonicNow();
    scheduler.advance(9ms);
    EXPECT_TRUE(order.empty());
    // One advance also runs timers queued during it: a10+15 falls due at 25 ms, ahead of c30. The
    // one due at 110 ms stays pending.
    scheduler.advance(21ms);
    EXPECT_EQ(order, (std::vector<QString>{"a10", "b10", "a10+0", "a10+15", "c30"}));
    EXPECT_EQ(scheduler.monotonicNow() - start, 30ms);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(SchedulerTest, CallbackSeesItsDueTime)
{
    const auto start = scheduler.monotonicNow();
    std::chrono::milliseconds seen{};
    // The clock stops at each due time, so the callback reads 250 ms and not the full second being
    // advanced.
    scheduler.after(250ms, nullptr, [&] { seen = scheduler.monotonicNow() - start; });
    scheduler.advance(1s);
    EXPECT_EQ(seen, 250ms);
    EXPECT_EQ(scheduler.wallNow().msecsTo(scheduler.wallNow().addSecs(1)), 1000);
}

TEST_F(SchedulerTest, CancelAndContextDestructionPreventFiring)
{
    int fired = 0;
    auto handle = scheduler.after(5ms, nullptr, [&] { ++fired; });
    EXPECT_TRUE(handle.isPending());
    handle.cancel();
    // Cancelling twice is allowed and changes nothing.
    handle.cancel();
    EXPECT_FALSE(handle.isPending());
    auto context = std::make_unique<QObject>();
    scheduler.after(5ms, context.get(), [&] { ++fired; });
    context.reset();
    // Adds 10 where the others add 1, so a total of 10 proves that this callback alone ran.
    auto kept = scheduler.after(5ms, nullptr, [&] { fired += 10; });
    scheduler.advance(10ms);
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(kept.isPending());
    kept.cancel(); // after firing: no effect
    EXPECT_EQ(fired, 10);
}

// The scheduler and log are held by reference, so both must outlive the suspended coroutine. The
// sleep yields true when the time ran out and false when it was cancelled.
QCoro::Task<> sleeper(Scheduler& s, std::chrono::milliseconds d, std::optional<CancelToken> token, std::vector<QString>& log)
{
    log.push_back(QStringLiteral("start"));
    const bool slept = co_await sleepFor(s, d, token);
    log.push_back(slept ? QStringLiteral("woke") : QStringLiteral("cancelled"));
}

TEST_F(SchedulerTest, CoroutineSleepRunsInVirtualTime)
{
    std::vector<QString> log;
    auto task = sleeper(scheduler, 500ms, std::nullopt, log);
    // The coroutine runs up to its first suspension as soon as it is called, before the clock
    // moves.
    EXPECT_EQ(log, std::vector<QString>{"start"});
    scheduler.advance(499ms);
    EXPECT_EQ(log.size(), 1u);
    scheduler.advance(1ms);
    EXPECT_EQ(log, (std::vector<QString>{"start", "woke"}));
}

TEST_F(SchedulerTest, CancelledSleepResumesOnALaterTurnNotInsideCancel)
{
    std::vector<QString> log;
    CancelToken token;
    auto task = sleeper(scheduler, 10s, token, log);
    token.cancel();
    EXPECT_EQ(log.size(), 1u) << "resumed synchronously inside cancel()";
    scheduler.runDue();
    EXPECT_EQ(log, (std::vector<QString>{"start", "cancelled"}));
    scheduler.advance(20s); // the timer must not resume it twice
    EXPECT_EQ(log.size(), 2u);

    std::vector<QString> log2;
    CancelToken already;
    // A token cancelled before the sleep begins ends it the same way, with no need to advance 10
    // s.
    already.cancel();
    auto task2 = sleeper(scheduler, 10s, already, log2);
    scheduler.runDue();
    EXPECT_EQ(log2, (std::vector<QString>{"start", "cancelled"}));
}

TEST_F(SchedulerTest, CancelFromAnotherThreadHopsToTheMainThread)
{
    std::vector<QString> log;
    CancelToken token;
    auto task = sleeper(scheduler, 10s, token, log);
    std::unique_ptr<QThread> thread(QThread::create([token]() mutable { token.cancel(); }));
    thread->start();
    // Waiting for the thread guarantees that cancel has returned before the queue is run.
    thread->wait();
    scheduler.runDue(); // delivers the posted hop, then the later turn
    scheduler.runDue();
    EXPECT_EQ(log, (std::vector<QString>{"start", "cancelled"}));
}

TEST(CancelToken, CallbacksRunOnceAndSubscriptionsUnregister)
{
    CancelToken token;
    int a = 0, b = 0;
    auto subA = token.onCancel([&] { ++a; });
    {
        // This subscription ends with the block, which unregisters its callback, so b stays 0.
        auto subB = token.onCancel([&] { ++b; });
    }
    // Copies share one cancelled state: cancelling the copy runs the callback registered through
    // token, and the second cancel does not run it again.
    CancelToken copy = token;
    copy.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    int late = 0;
    // Registering on a token that is already cancelled runs the callback at once.
    auto subLate = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(Generation, OnlyTheLatestIsCurrent)
{
    Generation generation;
    const auto first = generation.next();
    EXPECT_TRUE(generation.isCurrent(first));
    // Taking a new number makes the earlier one stale.
    const auto second = generation.next();
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_TRUE(generation.isCurrent(second));
}

TEST(QtScheduler, FiresOnTheEventLoopAndCancels)
{
    QtScheduler scheduler;
    QObject receiver;
    int fired = 0;
    auto cancelled = scheduler.after(1ms, nullptr, [&] { fired += 100; });
    cancelled.cancel();
    QObject done;
    // Renaming the object emits a signal, which ends the wait below as soon as the callback has
    // run.
    QSignalSpy spy(&done, &QObject::objectNameChanged);
    const auto start = scheduler.monotonicNow();
    scheduler.after(20ms, &receiver, [&] {
        ++fired;
        done.setObjectName(QStringLiteral("fired"));
    });
    ASSERT_TRUE(spy.wait(kTestPatienceMs));
    EXPECT_EQ(fired, 1);
    // Allows 1 ms less than requested, as a real timer may fire slightly early.
    EXPECT_GE(scheduler.monotonicNow() - start, 19ms);
}

} // namespace
