#include "Journey.h"

// Faults a user meets during a session and how the program lets them go on.
// (A second launch bringing the running window back: start_journey_test.)
class FaultsJourney : public Journey {};

// The backend breaks off in the middle of an answer in a thesis defence: the
// answer panel says the answer failed and why, what arrived stays, and the
// session goes on; with the backend answering again, the next question is
// answered in full and the failure line goes.
TEST_F(FaultsJourney, BackendStopsMidAnswerInADefence)
{
    launch();
    signIn();
    // The languages settle on English to French once the program has read
    // what the device offers (apt's answer, which a loaded machine may give
    // only after a second, longer try); the user picks Spanish.
    waitForText(QStringLiteral("sourceLanguageButton"), QStringLiteral("English"), 150000);
    waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("French"));
    click(QStringLiteral("preModeCard"));
    waitForItem(QStringLiteral("preModeCard"), [](const Item& card) { return card.selected == true; });
    chooseFromList(QStringLiteral("targetLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("Spanish"));
    waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Spanish"));
    screenshot(QStringLiteral("defence-english-to-spanish"));
    ASSERT_FALSE(HasFailure());
    // A description alone is enough to prepare a defence.
    click(QStringLiteral("startAssistanceButton"));
    typeInto(QStringLiteral("descriptionField"), QStringLiteral("A robot gripper that sorts parts on a conveyor."));
    // The footer is below the description, in the sheet's scrolled part.
    scroll(QStringLiteral("sheetScroller"), 5);
    click(QStringLiteral("submitButton"));
    click(QStringLiteral("missingFilesContinueButton"));
    waitForItem(QStringLiteral("questionAnswerCard"));
    ASSERT_FALSE(HasFailure());
    waitForText(QStringLiteral("sessionPrimaryButton"), QStringLiteral("开始"));
    listenAfter([&] { click(QStringLiteral("sessionPrimaryButton")); });
    waitForText(QStringLiteral("sessionPrimaryButton"), QStringLiteral("暂停"));
    // A defence listens to the system audio (the call it takes place in).
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "the defence does not listen";
    screenshot(QStringLiteral("defence-listening"));

    // The stand-in drops the connection after three pieces of the answer.
    DevServer::StreamCut cut;
    cut.afterEvents = 3;
    cut.then = QStringLiteral("drop");
    server().scriptStream(QStringLiteral("POST"), QStringLiteral("/v1/llm/answer/stream"), cut);
    say(QStringLiteral("what is your greatest strength"), PulseTestDaemon::outputSink);
    const Item failure = waitForItem(QStringLiteral("answerFailureLine"));
    // The failure and its reason.
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("回答生成失败：")) && failure.text.size() > 7)
        << qPrintable(failure.text);
    screenshot(QStringLiteral("answer-broken-off"));
    EXPECT_EQ(item(QStringLiteral("sessionPrimaryButton")).value_or(Item()).text, QStringLiteral("暂停"))
        << "the session stopped listening";
    // What arrived stays; the whole answer ends with the prepared material.
    const Item partial = waitForItem(QStringLiteral("answerPanel"));
    EXPECT_TRUE(partial.texts.join(u'|').contains(QStringLiteral("关于"))) << qPrintable(partial.texts.join(u'|'));
    EXPECT_FALSE(partial.texts.join(u'|').contains(QStringLiteral("材料："))) << "the answer was not cut";
    EXPECT_EQ(server().requests(QStringLiteral("/v1/llm/answer/stream")).size(), 1u);

    // The backend answers again: the next question gets its whole answer.
    say(QStringLiteral("can you explain the main result of your thesis"), PulseTestDaemon::outputSink);
    waitForText(QStringLiteral("answerPanel"), QStringLiteral("材料："));
    EXPECT_FALSE(item(QStringLiteral("answerFailureLine")).value_or(Item()).visible) << "the failure line stayed";
    waitForText(QStringLiteral("historyQuestion"), QStringLiteral("main result"));
    screenshot(QStringLiteral("next-question-answered"));
    const auto asked = server().requests(QStringLiteral("/v1/llm/answer/stream"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked.back().json().value("current_question").toString().contains(QStringLiteral("main result")))
        << qPrintable(asked.back().json().value("current_question").toString());
}

// The sound server dies under a lecture and a service manager starts it
// again: the overlay says the sound service is gone and that it reconnects,
// the session goes on, and once the server is back the feed comes back by
// itself; choosing another source afterwards works as ever.
TEST_F(FaultsJourney, SoundServerKilledDuringALecture)
{
    launch();
    signIn();
    startAssistance(QStringLiteral("lecture"));
    // Pressed while the program still checks the languages after sign-in,
    // "开始辅助" brings the permission sheet instead, whose own "开始辅助"
    // starts the session once the check has ended.
    const auto shown = [&](const QString& name, const QString& text) {
        const std::optional<Item> found = item(name);
        return found && found->visible && found->windowExposed && (text.isEmpty() || found->texts.contains(text));
    };
    ASSERT_TRUE(waitFor([&] {
        return shown(QStringLiteral("lectureOverlayView"), {})
            || shown(QStringLiteral("permissionCard"), QStringLiteral("开始辅助"));
    })) << "neither the lecture nor a sheet that starts it: "
        << qPrintable(item(QStringLiteral("permissionCard")).value_or(Item()).texts.join(u'|'));
    if (!shown(QStringLiteral("lectureOverlayView"), {})) {
        scroll(QStringLiteral("permissionScroller"), 10);
        click(QStringLiteral("permissionPrimaryButton"));
    }
    waitForItem(QStringLiteral("lectureOverlayView"));
    // A lecture starts paused on the microphone.
    waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("麦克风"));
    listenAfter([&] { click(QStringLiteral("lecturePrimaryButton")); });
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "the lecture does not listen";
    say(QStringLiteral("the meeting starts at nine in the morning"), PulseTestDaemon::microphoneFeedSink);
    waitForItem(QStringLiteral("sourceText"), [](const Item& row) { return !row.text.isEmpty(); });
    // The sentence is kept once it is committed: its row is no longer live.
    ASSERT_TRUE(waitForItemGone(QStringLiteral("liveBadge"))) << "the sentence was never committed";
    const QStringList heard = shownTexts(QStringLiteral("sourceText"));
    screenshot(QStringLiteral("listening"));

    sound().stop();
    const QString notice = QStringLiteral("系统声音服务不可用，正在重连");
    waitForText(QStringLiteral("lectureStatusLine"), notice);
    waitForText(QStringLiteral("alertMessage"), notice);
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("暂停"));
    screenshot(QStringLiteral("sound-server-gone"));

    // The server is back: the microphone is heard again without a click,
    // and the alert goes with the fault.
    listenAfter([&] { ASSERT_TRUE(sound().start()) << qPrintable(sound().error()); });
    waitForText(QStringLiteral("lectureStatusLine"), QStringLiteral("已切换到麦克风"));
    ASSERT_TRUE(waitForItemGone(QStringLiteral("alertMessage"))) << "the alert stayed";
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "capture did not come back";
    say(QStringLiteral("what is your greatest strength"), PulseTestDaemon::microphoneFeedSink);
    waitForText(QStringLiteral("sourceText"), QStringLiteral("strength"));
    screenshot(QStringLiteral("reconnected"));

    // The talk goes on through the speakers: the user picks system audio.
    click(QStringLiteral("audioSourceChip"));
    listenAfter([&] { click(QStringLiteral("audioSourceRow_systemAudio")); });
    waitForText(QStringLiteral("lectureStatusLine"), QStringLiteral("已切换到系统内录"));
    waitForText(QStringLiteral("audioSourceChip"), QStringLiteral("系统"));
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "capture did not come back";
    say(QStringLiteral("please tell me about your research project"), PulseTestDaemon::outputSink);
    waitForText(QStringLiteral("sourceText"), QStringLiteral("tell me"));
    screenshot(QStringLiteral("recovered"));
    // What was heard before the fault is still in the feed.
    const QStringList now = shownTexts(QStringLiteral("sourceText"));
    for (const QString& row : heard)
        EXPECT_TRUE(now.contains(row)) << "lost: " << qPrintable(row) << " (shows " << qPrintable(now.join(u'|')) << ")";
}
