// Answers streamed by the real answer-service client from the stand-in
// backend on loopback; the view model's own delays run in virtual time.
#include "DevServerViewModelTest.h"
#include "QtPrinters.h"

#include "LoopbackServer.h"

#include "backend/EventStream.h"
#include "core/Json.h"
#include "models/Authentication.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs the view model against a loopback HTTP server and checks which answer requests it sends and
// how finished, refused, malformed and cut streams show in its state. Each test opens a session
// with startOnServer(), feeds in a final transcript and waits for the network result. Only then
// does it advance the scheduler, whose virtual time drives the delay before a turn enters the
// history. The scripted replies and the request filter share this path, so they must name the same
// endpoint.
const QString kStream = QStringLiteral("/v1/llm/answer/stream");

class AnsweringDevServerTest : public DevServerViewModelTest {
protected:
    void SetUp() override
    {
        DevServerViewModelTest::SetUp();
        // Pace 0 suits tests that only need the outcome; the restart test raises it to keep a
        // stream open.
        server().setAnswerPace(0);
    }

    // A signed-in interview session on the real client.
    AppViewModel& startOnServer()
    {
        static int counter = 0;
        // The counter outlives each test and the process id separates parallel runs, so no two
        // sessions share an account: the first in process 4120 gets answer1-4120.
        storeSignedInSession(
            QStringLiteral("answer%1-%2@example.com").arg(++counter).arg(QCoreApplication::applicationPid()));
        AppViewModel& model = start([](Services& services) {
            services.identity.backendBaseURL = server().baseUrlText();
            useRemoteAnswerClients(services);
        });
        // Lecture mode generates no answers, so the mode is set before any transcript arrives;
        // runLaterTurns() then drains the work these changes queued.
        model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::interview; });
        model.setIsSessionRunning(true);
        runLaterTurns();
        return model;
    }

    // Bodies keep the server's order, so index n is the n-th answer request; requests to other
    // paths are left out.
    std::vector<QJsonObject> streamRequests() const
    {
        std::vector<QJsonObject> bodies;
        for (const auto& request : server().requests(kStream))
            bodies.push_back(request.json());
        return bodies;
    }
};

} // namespace

TEST_F(AnsweringDevServerTest, AnsweredQuestionIsStreamedThenRecorded)
{
    AppViewModel& model = startOnServer();
    std::vector<QString> shown;
    QObject::connect(&model, &AppViewModel::shortAnswerChanged, [&] { shown.push_back(model.shortAnswer()); });
    model.handleCumulativeTranscript(QStringLiteral("What is gradient descent?"), true);
    // Waits on the success text because the streaming flag drops after a failure as well.
    ASSERT_TRUE(waitUntil([&] { return model.answerStatusText() == QStringLiteral("回答已就绪"); }));

    const auto bodies = streamRequests();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].value("current_question").toString(), QStringLiteral("What is gradient descent?"));
    EXPECT_EQ(bodies[0].value("mode").toString(), QStringLiteral("interview"));
    EXPECT_EQ(bodies[0].value("answer_length").toString(), QStringLiteral("balanced"));
    // Needs at least three change signals, so an answer delivered in one update fails here.
    EXPECT_GT(shown.size(), 2u) << "the answer grows delta by delta";
    EXPECT_FALSE(model.shortAnswer().isEmpty());
    EXPECT_FALSE(model.isAnswerStreaming());
    EXPECT_FALSE(model.errorText());

    // A finished answer is recorded 750 ms after completion, and that delay passes only when the
    // scheduler is advanced.
    scheduler->advance(750ms);
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].question, QStringLiteral("What is gradient descent?"));
    EXPECT_EQ(model.history()[0].shortAnswer, model.shortAnswer());
}

TEST_F(AnsweringDevServerTest, RefusedStreamShowsTheServerTextAndFilesAFault)
{
    AppViewModel& model = startOnServer();
    DevServer::Script script;
    script.method = QStringLiteral("POST");
    script.path = kStream;
    script.status = 502;
    // The newline must vanish from the message shown: the two words come out joined as
    // "upstreamexploded".
    script.body = QByteArray("upstream\nexploded");
    server().script(script);
    model.handleCumulativeTranscript(QStringLiteral("What is gradient descent?"), true);
    ASSERT_TRUE(waitUntil([&] { return model.answerStatusText() == QStringLiteral("回答生成失败"); }));
    EXPECT_EQ(model.errorText(), QStringLiteral("服务端请求失败：upstreamexploded"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::error);
    ASSERT_TRUE(waitUntil([&] { return !faults.filed.empty(); }));
    EXPECT_EQ(faults.filed[0].category, QStringLiteral("answer-stream"));
    // Two seconds is well past the 750 ms recording delay, so an empty history means never
    // recorded, not merely pending.
    scheduler->advance(2s);
    EXPECT_TRUE(model.history().empty());
}

// Hostile answer streams end as a failure the user reads in Chinese, never
// as a completed answer; the causes stay in the log.
TEST_F(AnsweringDevServerTest, HostileStreamsFailWithAChineseReason)
{
    // Content goes in without JSON escaping, which lets the invalid bytes through unchanged; other
    // callers must pass text that needs no escaping.
    const auto line = [](const QByteArray& content) {
        return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}\n";
    };
    QByteArray endless;
    // Ten characters a line, one line more than fits: a limit of 1000 would give 101 lines and
    // 1010 characters.
    for (int i = 0; i < RemoteLLMProvider::maxAnswerCharacters / 10 + 1; ++i)
        endless += line("0123456789");
    const QString invalid = QStringLiteral("服务端返回了无效响应");
    // Each body starts with valid text, so there is a partial answer to keep when the stream
    // fails. The questions differ so that each case starts an answer of its own on the shared
    // model.
    const struct {
        const char* name;
        QString question;
        QByteArray body;
        QString error;
    } cases[] = {
        {"endless answer", QStringLiteral("What is gradient descent?"), endless, QStringLiteral("回答过长，已停止接收")},
        {"invalid UTF-8", QStringLiteral("How does a compiler work?"), line("ok") + line("\xff\xfe\xc3"), invalid},
        {"line past its limit", QStringLiteral("Why is the sky blue?"),
         line("ok") + "data: " + QByteArray(kEventStreamMaxLineBytes + 10, 'x'), invalid},
        {"not JSON", QStringLiteral("Where were you born?"), line("ok") + "data: {oops\n", invalid},
    };
    AppViewModel& model = startOnServer();
    for (const auto& c : cases) {
        DevServer::Script script;
        script.method = QStringLiteral("POST");
        script.path = kStream;
        script.status = 200;
        script.body = c.body;
        script.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream"));
        server().script(script);
        model.handleCumulativeTranscript(c.question, true);
        // The flag is set within the call above. Starting an answer also replaces the status text,
        // so the wait below cannot be met by the previous case's failure.
        EXPECT_TRUE(model.isAnswerStreaming()) << c.name;
        EXPECT_TRUE(waitUntil([&] { return model.answerStatusText() == QStringLiteral("回答生成失败"); })) << c.name;
        EXPECT_EQ(model.errorText(), c.error) << c.name;
        EXPECT_FALSE(model.isAnswerStreaming()) << c.name;
        EXPECT_FALSE(model.shortAnswer().isEmpty()) << c.name << ": what came before stays";
    }
}

// The server goes away in the middle of answers, with nothing in the body to
// say so: each answer fails, says what happened, and none is recorded.
TEST_F(AnsweringDevServerTest, AnAnswerTheServerCutIsNeitherCompleteNorRecorded)
{
    AppViewModel& model = startOnServer();
    const QStringList questions{QStringLiteral("What is gradient descent?"), QStringLiteral("How does a compiler work?"),
                                QStringLiteral("Why is the sky blue?"), QStringLiteral("Where were you born?"),
                                QStringLiteral("What is a hash table?")};
    for (const QString& question : questions) {
        DevServer::StreamCut cut;
        // Three events let some text arrive before the connection closes without an error in the
        // body.
        cut.afterEvents = 3;
        cut.then = QStringLiteral("close");
        server().scriptStream(QStringLiteral("POST"), kStream, cut);
        model.handleCumulativeTranscript(question, true);
        ASSERT_TRUE(waitUntil([&] { return !model.isAnswerStreaming(); })) << question.toStdString();
        EXPECT_EQ(model.answerStatusText(), QStringLiteral("回答生成失败")) << question.toStdString();
        EXPECT_EQ(model.errorText(), QStringLiteral("服务端中途断开了连接")) << question.toStdString();
        EXPECT_EQ(model.answerFailureText(), QStringLiteral("回答生成失败：服务端中途断开了连接"));
        EXPECT_FALSE(model.shortAnswer().isEmpty()) << "what came before stays";
        // Gives this cut answer time to be recorded, if it wrongly were to be, before the next
        // question replaces it.
        scheduler->advance(2s);
    }
    EXPECT_TRUE(model.history().empty());
}

TEST_F(AnsweringDevServerTest, RestartedAndPausedStreamsLeaveOnlyTheCurrentAnswer)
{
    AppViewModel& model = startOnServer();
    // A slower pace keeps the answer unfinished while the length change and the pause act on it.
    server().setAnswerPace(40);
    model.handleCumulativeTranscript(QStringLiteral("What is gradient descent?"), true);
    ASSERT_TRUE(waitUntil([&] { return !model.shortAnswer().isEmpty(); }));

    // A new length restarts the same question: the first stream's late words never show.
    model.selectAnswerLength(AnswerLength::detailed);
    // The old text is cleared within the call, so the next wait can only be met by words of the
    // second stream.
    EXPECT_EQ(model.shortAnswer(), QString());
    ASSERT_TRUE(waitUntil([&] { return !model.shortAnswer().isEmpty(); }));

    // A pause stops it; resuming asks again.
    model.toggleSessionPause();
    EXPECT_FALSE(model.isAnswerStreaming());
    // The condition is never true, so this spins for the whole 150 and lets late data from the
    // stopped stream arrive during the pause.
    spinUntil([] { return false; }, 150);
    model.toggleSessionPause();
    server().setAnswerPace(0);
    ASSERT_TRUE(waitUntil([&] { return model.answerStatusText() == QStringLiteral("回答已就绪"); }));
    EXPECT_FALSE(model.errorText());
    // Streams stopped by a restart or a pause count as cancelled, not failed, so they file no
    // fault.
    EXPECT_TRUE(faults.filed.empty());

    const auto bodies = streamRequests();
    // One request each for the first question, the new length and the resume.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1].value("answer_length").toString(), QStringLiteral("detailed"));
    EXPECT_EQ(bodies[2].value("current_question").toString(), QStringLiteral("What is gradient descent?"));
    scheduler->advance(750ms);
    // Three streams served one question, so only one turn is recorded, with the last stream's
    // answer.
    ASSERT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.history()[0].shortAnswer, model.shortAnswer());
}
