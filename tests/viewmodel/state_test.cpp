/*
 * Pins down the starting values and reset behaviour of the view model's state groups, and the
 * rules for cancelling tasks. A handle gives out a cancel token on each restart; restarting again,
 * or assigning a fresh group over the old one, cancels the earlier token, while clearing or
 * destroying the handle leaves it alone. Two smaller tests cover when transcript segments overlap
 * and how the application's quit is passed on.
 */
#include "viewmodel/AppLifecycleEvents.h"
#include "viewmodel/ViewModelState.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(ViewModelState, StartsFromItsDeclaredValuesAndResetsWhole)
{
    ViewModelState state;
    EXPECT_EQ(state.session.preSessionAudioInputSource, AudioInputSource::systemAudio);
    EXPECT_EQ(state.session.interviewSessionAudioInputSource, AudioInputSource::systemAudio);
    EXPECT_EQ(state.drama.phase, DramaAutoDetectionPhase::idle);

    // Time since the distant past beats every threshold without overflowing.
    const MonotonicTime now{1'000'000};
    // The start value has to lie over a thousand years back, yet not at the clock type's minimum:
    // subtracting that from a positive time would overflow.
    const auto elapsed = now - state.timing.lastStableAdvanceAt;
    EXPECT_GT(elapsed, std::chrono::hours(24 * 365 * 1000));
    EXPECT_GT(now - state.drama.lastAutoDetectionSwitchAt, std::chrono::seconds(1));

    state.translationQueue.queuedTranslationRequests.push_back(LocalTranslationRequest::make(QStringLiteral("x")));
    state.transcriptPipeline.committedModelTranscriptText = QStringLiteral("text");
    state.transcriptPipeline = {};
    state.translationQueue = {};
    EXPECT_TRUE(state.translationQueue.queuedTranslationRequests.empty());
    EXPECT_TRUE(state.transcriptPipeline.committedModelTranscriptText.isEmpty());
}

TEST(TaskHandle, StartingAnotherTaskOfTheKindCancelsTheRunningOne)
{
    TaskHandle handle;
    EXPECT_FALSE(handle.isRunning());
    const CancelToken first = handle.restart();
    const CancelToken second = handle.restart();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_TRUE(handle.isRunning());
    handle.clear(); // ended by itself
    EXPECT_FALSE(second.isCancelled());
    EXPECT_FALSE(handle.isRunning());
}

TEST(TaskHandle, ResettingAGroupCancelsItsRunningTasks)
{
    SessionTasks tasks;
    const CancelToken stream = tasks.answerStreamTask.restart();
    const CancelToken watchdog = tasks.microphoneWatchdogTask.restart();
    // Assignment is what cancels here; the scope below shows that destruction does not.
    tasks = {};
    EXPECT_TRUE(stream.isCancelled());
    EXPECT_TRUE(watchdog.isCancelled());
    EXPECT_FALSE(tasks.answerStreamTask.isRunning());

    // A handle that simply goes away cancels nothing.
    CancelToken survivor;
    {
        TaskHandle handle;
        survivor = handle.restart();
    }
    EXPECT_FALSE(survivor.isCancelled());
}

TEST(TranscriptSegment, OverlapCountsAtLeastTwentyMilliseconds)
{
    const TranscriptSegment a{1.0, 0.0, QStringLiteral("a")};
    // With no duration, a counts as 0.02 s long and covers 1.00 to 1.02. A start at 1.01 falls
    // inside, one at 1.02 only touches the end, and 0.5 to 1.1 spans it.
    EXPECT_TRUE(a.overlaps(TranscriptSegment{1.01, 0.0, QStringLiteral("b")}));
    EXPECT_FALSE(a.overlaps(TranscriptSegment{1.02, 0.5, QStringLiteral("c")}));
    EXPECT_TRUE(a.overlaps(TranscriptSegment{0.5, 0.6, QStringLiteral("d")}));
}

TEST(AppLifecycleEvents, FollowTheApplicationsQuit)
{
    AppLifecycleEvents events;
    events.attachToApplication();
    QSignalSpy terminating(&events, &AppLifecycleEvents::willTerminate);
    // What QCoreApplication::exit() emits on its way out.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The direct connection emits within the call, so no event loop has to run before counting.
    EXPECT_EQ(terminating.count(), 1);
}

} // namespace
