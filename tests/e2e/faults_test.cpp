// Faults on the road of a running interview: the answer stream breaks off,
// the sound server goes away and comes back. The session goes on and answers
// again.
#include "Scenario.h"

#include "SpeechTestAudio.h"

#include "viewmodel/AppViewModel.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString kStream = QStringLiteral("/v1/llm/answer/stream");

class FaultsScenario : public ::testing::Test {
protected:
    // A listening interview session, prepared from a résumé.
    void startInterview(const char* name)
    {
        ASSERT_TRUE(live.start());
        ASSERT_TRUE(live.signIn(Scenario::uniqueEmail(name)));
        ASSERT_TRUE(Scenario::prepareInterview(live));
        QObject::connect(&vm(), &AppViewModel::answerStatusTextChanged,
                         [this] { answerStatuses.append(vm().answerStatusText()); });
        QObject::connect(&vm(), &AppViewModel::runtimeStatusTextChanged,
                         [this] { runtimeStatuses.append(vm().runtimeStatusText()); });
        ASSERT_TRUE(live.startListening());
    }

    // Whether a recorded turn with an answer ends with `question`. A question
    // whose answer failed is still unread, so the next answer takes it in too.
    // The recogniser may mishear a word or two of a question that follows
    // another; its accuracy is the speech tests' concern.
    bool answered(const QString& question)
    {
        const qsizetype count = plainWords(question).split(QLatin1Char(' ')).size();
        for (const ConversationTurn& turn : vm().history()) {
            if (turn.shortAnswer.isEmpty())
                continue;
            const QStringList words = plainWords(turn.question).split(QLatin1Char(' '));
            for (qsizetype length = count - 1; length <= count + 1; ++length) {
                const QString tail = words.mid(std::max<qsizetype>(0, words.size() - length)).join(QLatin1Char(' '));
                if (SpeechTestAudio::wordErrorRate(question, tail) <= 1.0 / 3.0 + 1e-9)
                    return true;
            }
        }
        return false;
    }

    AppViewModel& vm() { return live.vm(); }

    // Declared before the harness: its view model reports into them until it goes.
    QStringList answerStatuses;
    QStringList runtimeStatuses;
    LiveHarness live{Scenario::preferences(AppMode::interview, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish())};
};

} // namespace

TEST_F(FaultsScenario, AnswerStreamDroppedMidwayIsReportedAndTheNextQuestionIsAnswered)
{
    ASSERT_NO_FATAL_FAILURE(startInterview("dropped-stream"));
    DevServer::StreamCut cut;
    cut.afterEvents = 3;
    cut.then = QStringLiteral("drop");
    live.server().scriptStream(QStringLiteral("POST"), kStream, cut);

    ASSERT_TRUE(live.say(QStringLiteral("what is your greatest strength")));
    ASSERT_TRUE(live.waitFor([&] { return answerStatuses.contains(QStringLiteral("回答生成失败")); },
                             "the broken answer to fail"));
    ASSERT_TRUE(vm().errorText());
    EXPECT_FALSE(vm().errorText()->isEmpty());
    EXPECT_TRUE(vm().isSessionRunning());
    // The fault report reaches the stand-in.
    ASSERT_TRUE(live.waitFor(
        [&] {
            for (const auto& request : live.server().requests(QStringLiteral("/v1/client/fault-reports")))
                if (request.json().value("category").toString() == QStringLiteral("answer-stream"))
                    return true;
            return false;
        },
        "the answer-stream fault report"));
    const auto report = live.server().requests(QStringLiteral("/v1/client/fault-reports")).back().json();
    EXPECT_EQ(report.value("title").toString(), QStringLiteral("回答生成失败"));
    EXPECT_EQ(report.value("summary").toString(), QStringLiteral("流式回答生成过程中发生失败。"));
    EXPECT_EQ(report.value("metadata").toObject().value("mode").toString(), QStringLiteral("interview"));

    const QString next = QStringLiteral("can you explain the main result of your thesis");
    ASSERT_TRUE(live.say(next));
    ASSERT_TRUE(live.waitFor([&] { return answered(next); }, "the next question to be answered"));
    EXPECT_EQ(live.server().requests(kStream).size(), 2u);
    EXPECT_FALSE(vm().errorText()) << "a new answer clears the failure";
}

// A service manager starts the sound server again after it crashed: the
// session reconnects by itself and goes on with what it had.
TEST_F(FaultsScenario, SoundServerRestartedMidSessionIsReconnectedByItself)
{
    ASSERT_NO_FATAL_FAILURE(startInterview("restarted-daemon"));
    const QString first = QStringLiteral("what is your greatest strength");
    ASSERT_TRUE(live.say(first));
    ASSERT_TRUE(live.waitFor([&] { return answered(first); }, "the first question to be answered"));
    // The answer's own translation may reach the recorded turn after it was recorded.
    ASSERT_TRUE(live.waitFor([&] { return !vm().history().front().answerTranslation.isEmpty(); },
                             "the first turn's translations"));
    const ConversationTurn kept = vm().history().front();

    live.daemon().stop();
    // The broken connection restarts capture; with no server to connect to,
    // the overlay says so and capture is tried again.
    const QString notice = QStringLiteral("系统声音服务不可用，正在重连");
    ASSERT_TRUE(live.waitFor([&] { return vm().overlayAlertMessage() == notice; }, "the overlay to say the server is gone"));
    EXPECT_TRUE(runtimeStatuses.contains(QStringLiteral("识别连接异常，正在恢复")))
        << runtimeStatuses.join(u'|').toStdString();
    EXPECT_EQ(vm().runtimeStatusText(), notice);
    EXPECT_EQ(vm().errorText(), QStringLiteral("系统内录启动失败：无法连接系统声音服务"));
    EXPECT_TRUE(vm().isSessionRunning());

    // The server is back; nobody chooses anything.
    ASSERT_TRUE(live.listenAfter([&] {
        if (!live.daemon().start())
            return ::testing::AssertionFailure() << live.daemon().error().toStdString();
        return live.waitFor([&] { return vm().runtimeStatusText() == QStringLiteral("已切换到系统内录"); },
                            "capture to reconnect by itself");
    }));
    EXPECT_FALSE(vm().errorText());
    EXPECT_FALSE(vm().overlayAlertMessage());
    EXPECT_EQ(vm().interviewRuntimeState(), SessionRuntimeState::listening);
    ASSERT_TRUE(live.waitFor([&] { return live.daemon().hasRecordStream(); }, "the capture stream to attach"));

    const QString next = QStringLiteral("can you explain the main result of your thesis");
    ASSERT_TRUE(live.say(next));
    ASSERT_TRUE(live.waitFor([&] { return answered(next); }, "the question after the reconnection to be answered"));
    ASSERT_EQ(vm().history().size(), 2u);
    EXPECT_EQ(vm().history().front().question, kept.question);
    EXPECT_EQ(vm().history().front().shortAnswer, kept.shortAnswer);
    EXPECT_EQ(vm().history().front().translation, kept.translation);
    EXPECT_EQ(vm().history().front().answerTranslation, kept.answerTranslation);
}

// The sound server lost while the session is paused, and still away when
// the user resumes: the resume does not pretend to listen; capture comes
// back by itself once the server does, and the next question is answered.
TEST_F(FaultsScenario, SoundServerLostWhilePausedIsReconnectedOnceResumed)
{
    ASSERT_NO_FATAL_FAILURE(startInterview("lost-while-paused"));
    vm().toggleSessionPause();
    ASSERT_TRUE(vm().isSessionPaused());
    live.daemon().stop();
    ASSERT_TRUE(live.waitFor([&] { return vm().errorText() == QStringLiteral("音频输入已中断"); },
                             "the broken stream to be shown"));
    EXPECT_EQ(vm().runtimeStatusText(), QStringLiteral("识别错误"));

    vm().toggleSessionPause();
    const QString notice = QStringLiteral("系统声音服务不可用，正在重连");
    ASSERT_TRUE(live.waitFor([&] { return vm().overlayAlertMessage() == notice; }, "the overlay to say the server is gone"));
    EXPECT_EQ(vm().runtimeStatusText(), notice);
    EXPECT_EQ(vm().interviewRuntimeState(), SessionRuntimeState::error);

    ASSERT_TRUE(live.listenAfter([&] {
        if (!live.daemon().start())
            return ::testing::AssertionFailure() << live.daemon().error().toStdString();
        return live.waitFor([&] { return vm().runtimeStatusText() == QStringLiteral("已切换到系统内录"); },
                            "capture to reconnect by itself");
    }));
    EXPECT_FALSE(vm().overlayAlertMessage());
    ASSERT_TRUE(live.waitFor([&] { return live.daemon().hasRecordStream(); }, "the capture stream to attach"));

    const QString question = QStringLiteral("what is your greatest strength");
    ASSERT_TRUE(live.say(question));
    ASSERT_TRUE(live.waitFor([&] { return answered(question); }, "the question after the reconnection to be answered"));
    EXPECT_FALSE(vm().isSessionPaused());
}
