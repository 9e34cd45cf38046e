#include "Journey.h"

// Faults a user meets during a session and how the program lets them go on.
// (A second launch bringing the running window back: start_journey_test.)
class FaultsJourney : public Journey {};

// The sound server dies under a lecture: the overlay's status line says the
// capture could not be restarted, the session goes on; once the server is
// back, choosing a source again in the overlay brings the feed back.
TEST_F(FaultsJourney, SoundServerKilledDuringALecture)
{
    launch();
    signIn();
    startAssistance(QStringLiteral("lecture"));
    waitForItem(QStringLiteral("lectureOverlayView"));
    // A lecture starts paused on the microphone.
    waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("麦克风"));
    click(QStringLiteral("lecturePrimaryButton"));
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "the lecture does not listen";
    say(QStringLiteral("the meeting starts at nine in the morning"), PulseTestDaemon::microphoneFeedSink);
    waitForItem(QStringLiteral("sourceText"), [](const Item& row) { return !row.text.isEmpty(); }, 30000);
    // The sentence is kept once it is committed: its row is no longer live.
    ASSERT_TRUE(waitForItemGone(QStringLiteral("liveBadge"), 30000)) << "the sentence was never committed";
    const QStringList heard = shownTexts(QStringLiteral("sourceText"));
    screenshot(QStringLiteral("listening"));

    sound().stop();
    waitForText(QStringLiteral("lectureStatusLine"), QStringLiteral("切换音源失败"));
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("暂停"));
    screenshot(QStringLiteral("sound-server-gone"));

    // The talk goes on through the speakers: the user picks system audio.
    ASSERT_TRUE(sound().start()) << qPrintable(sound().error());
    click(QStringLiteral("audioSourceChip"));
    click(QStringLiteral("audioSourceRow_systemAudio"));
    waitForText(QStringLiteral("lectureStatusLine"), QStringLiteral("已切换到系统内录"));
    waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("系统"));
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "capture did not come back";
    say(QStringLiteral("please tell me about your research project"), PulseTestDaemon::outputSink);
    waitForText(QStringLiteral("sourceText"), QStringLiteral("tell me"), 30000);
    screenshot(QStringLiteral("recovered"));
    // What was heard before the fault is still in the feed.
    const QStringList now = shownTexts(QStringLiteral("sourceText"));
    for (const QString& row : heard)
        EXPECT_TRUE(now.contains(row)) << "lost: " << qPrintable(row) << " (shows " << qPrintable(now.join(u'|')) << ")";
}
