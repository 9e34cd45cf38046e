// Feedback and the lecture summary with the real clients against the stand-in
// backend on loopback.
#include "DevServerViewModelTest.h"

#include "core/Json.h"
#include "diagnostics/DebugLog.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "viewmodel/AccountFailures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Signs a view model in against a local server, drives its feedback and summary calls, then
// compares what the server recorded, what the model shows and what the runtime log holds.
// startSignedIn has to come first in a test, because it stores the session and the preferences
// before the model is built. lecture supplies a history long enough for a summary, and failureOf
// turns a thrown error into a text to compare. Special server answers are scripted just before the
// call they are meant for.
class LocalActionsDevServerTest : public DevServerViewModelTest {
protected:
    // Signed in on the stand-in, with the real backend and answer clients.
    AppViewModel& startSignedIn(AppMode mode = AppMode::lecture)
    {
        // The counter outlives the fixture, so a second call in the same process gets another
        // number, and the process id keeps parallel test processes apart. The first call in
        // process 4321 gives the account name local1-4321.
        static int counter = 0;
        const QString email = QStringLiteral("local%1-%2@example.com").arg(++counter).arg(QCoreApplication::applicationPid());
        storeSignedInSession(email);
        AppPreferences preferences;
        preferences.mode = mode;
        storePreferences(preferences);
        AppViewModel& model = start([this](Services& services) {
            useServer(services);
            useRemoteAnswerClients(services);
        });
        model.setIsSignedIn(true);
        return model;
    }
    // Builds turns that differ only in their number, counted from 0: the default three end in Part
    // 0, Part 1 and Part 2. The shared sentence lets a test tell by one word which history a
    // summary came from.
    static std::vector<ConversationTurn> lecture(const QString& sentence, int count = 3)
    {
        std::vector<ConversationTurn> turns;
        for (int i = 0; i < count; ++i)
            turns.push_back(ConversationTurn::make(sentence + QStringLiteral(" Part %1.").arg(i), QString(),
                                                   QStringLiteral("第%1部分。").arg(i)));
        return turns;
    }
    // The description the caller shows after "提交失败：".
    static QString failureOf(QCoro::Task<> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const std::exception& error) {
            return AccountFailures::errorDescription(error);
        }
        // An empty text means the task finished without throwing, so an expected failure that does
        // not happen shows up as a mismatch.
        return {};
    }
};

TEST_F(LocalActionsDevServerTest, FeedbackIsSentTrimmedWithTheLogExcerptAndLogged)
{
    AppViewModel& model = startSignedIn();
    debugLog(QStringLiteral("test"), QStringLiteral("error: something failed before the feedback"));
    // Waits for the log writer, so the size taken next already counts the line above and later
    // reads start behind it.
    RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs));
    const qint64 logSize = runtimeLogSize();

    // Blanks and line breaks around the text are cut, while the break between the two lines has to
    // survive.
    awaitTask(model.submitFeedback(QStringLiteral("  \n第一行\n第二行 \n"), true));
    awaitTask(model.submitFeedback(QStringLiteral("again"), false));

    const auto requests = server().requests(QStringLiteral("/v1/client/feedback"));
    ASSERT_EQ(requests.size(), 2u);
    const QJsonObject first = requests[0].json();
    EXPECT_EQ(first.value(QStringLiteral("message")).toString(), QStringLiteral("第一行\n第二行"));
    EXPECT_TRUE(first.value(QStringLiteral("include_log")).toBool()) << Json::serialize(first).toStdString();
    EXPECT_EQ(first.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    EXPECT_EQ(first.value(QStringLiteral("current_mode")).toString(), QStringLiteral("lecture"));
    const QString id = first.value(QStringLiteral("feedback_id")).toString();
    // Lower-case hexadecimal in groups of 8-4-4-4-12, without the braces that QUuid::toString adds
    // by default.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    const QJsonObject second = requests[1].json();
    EXPECT_NE(second.value(QStringLiteral("feedback_id")).toString(), id);
    // When the user leaves the log out, the key is absent altogether, not sent with an empty
    // value.
    EXPECT_FALSE(second.contains(QStringLiteral("recent_log_excerpt")));
    // The whole list is compared, so an extra feedback line or a swapped order fails too.
    EXPECT_EQ(runtimeLogLinesSince(logSize, QStringLiteral("feedback")),
              (QStringList{QStringLiteral("submitted accepted=true notificationQueued=true includeLog=true"),
                           QStringLiteral("submitted accepted=true notificationQueued=true includeLog=false")}));
}

TEST_F(LocalActionsDevServerTest, FeedbackRefusedBeforeSendingOrByTheBackendFails)
{
    AppViewModel& model = startSignedIn();
    EXPECT_EQ(failureOf(model.submitFeedback(QStringLiteral(" \n "), false)), QStringLiteral("请输入反馈内容"));
    model.setIsSignedIn(false);
    // Signed out, a blank text still gets the message about the text: the content is checked
    // before the session, and only real text gets as far as the session error.
    EXPECT_EQ(failureOf(model.submitFeedback(QStringLiteral(" \n "), false)), QStringLiteral("请输入反馈内容"));
    EXPECT_EQ(failureOf(model.submitFeedback(QStringLiteral("hello"), false)), QStringLiteral("当前没有可恢复的登录会话"));
    EXPECT_TRUE(server().requests(QStringLiteral("/v1/client/feedback")).empty());
    model.setIsSignedIn(true);

    // Mended: an answer that does not accept the feedback is no success.
    DevServer::Script rejected;
    rejected.method = QStringLiteral("POST");
    rejected.path = QStringLiteral("/v1/client/feedback");
    // The transport succeeds with 200, so the body alone has to turn this answer into a failure.
    rejected.status = 200;
    rejected.body = QByteArray(R"({"accepted":false,"feedbackID":"x","notificationQueued":false})");
    rejected.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    server().script(rejected);
    EXPECT_EQ(failureOf(model.submitFeedback(QStringLiteral("hello"), false)), QStringLiteral("服务端未接受反馈"));

    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/client/feedback"), 503, QStringLiteral("维护中"));
    const QString failure = failureOf(model.submitFeedback(QStringLiteral("hello"), false));
    EXPECT_FALSE(failure.isEmpty());
    // Only the difference is pinned, not the wording: an outage must not read like a refusal by
    // the service.
    EXPECT_NE(failure, QStringLiteral("服务端未接受反馈"));

    // The view model torn down while the log excerpt is gathered: nothing is
    // sent, and the caller hears a cancellation, not a success.
    const size_t sent = server().requests(QStringLiteral("/v1/client/feedback")).size();
    // Lines queued first keep the log writer busy, so the excerpt is still
    // being gathered when the view model goes.
    for (int i = 0; i < 5'000; ++i)
        (void)RuntimeDebugLogger::shared().log(QStringLiteral("test"), QStringLiteral("filler line %1").arg(i));
    // The task is kept and not awaited yet, so that the view model can go while the call is still
    // pending.
    QCoro::Task<> sending = model.submitFeedback(QStringLiteral("hello"), true);
    // From here on the model reference dangles; the rest uses only the task, the server and the
    // logger.
    vm.reset();
    // Stays false both when the task succeeds and when it fails with some other error, so only a
    // real cancellation passes.
    bool cancelled = false;
    try {
        // Generous: under a sanitizer and load the writer takes seconds for the filler.
        awaitTask(std::move(sending), 60000);
    } catch (const std::exception& error) {
        cancelled = AccountFailures::isCancellation(error);
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(server().requests(QStringLiteral("/v1/client/feedback")).size(), sent);
}

TEST_F(LocalActionsDevServerTest, LectureSummaryFreshStaleAndFailing)
{
    AppViewModel& model = startSignedIn();
    model.setHistory(lecture(QStringLiteral("Photosynthesis turns light into chemical energy in plants.")));
    model.generateLectureSummaryAndTodo();
    ASSERT_TRUE(waitUntil([&] { return !model.isLectureSummaryGenerating(); }));
    ASSERT_TRUE(model.lectureSummaryResult().has_value()) << model.errorText().value_or(QString()).toStdString();
    EXPECT_EQ(model.lectureSummaryStatusText(), QStringLiteral("课堂整理已更新"));
    // The server keeps its recorded requests in order, so the last one is the newest.
    const QJsonObject sent = server().requests(QStringLiteral("/v1/llm/lecture-summary")).back().json();
    EXPECT_TRUE(Json::serialize(sent).contains("Photosynthesis"));

    // A slow answer of an earlier session arrives after the current one's.
    server().scriptDelay(QStringLiteral("POST"), QStringLiteral("/v1/llm/lecture-summary"), 800);
    model.setHistory(lecture(QStringLiteral("Mitochondria are the powerhouse of the cell.")));
    const qint64 logSize = runtimeLogSize();
    model.generateLectureSummaryAndTodo();
    // The first step's request counts as well, so two means the slow one has arrived. Stopping
    // earlier might test a request that never left instead of a late answer.
    ASSERT_TRUE(waitUntil([&] { return server().requests(QStringLiteral("/v1/llm/lecture-summary")).size() == 2; }));
    // Stopping also removes the published Photosynthesis summary, so a result seen later must come
    // from a later answer.
    model.stopSession();
    EXPECT_FALSE(model.lectureSummaryResult().has_value());
    model.setHistory(lecture(QStringLiteral("Gravity bends the path of light near massive stars.")));
    model.generateLectureSummaryAndTodo();
    ASSERT_TRUE(waitUntil([&] { return !model.isLectureSummaryGenerating(); }));
    ASSERT_TRUE(waitUntil([&] { return !runtimeLogLinesSince(logSize, QStringLiteral("summary")).isEmpty(); }));
    ASSERT_TRUE(model.lectureSummaryResult().has_value());
    const QString published = model.lectureSummaryResult()->keyPoints.join(QLatin1Char(' '));
    // The key points carry words of the transcript they were made from. Mitochondria here would
    // mean that the late answer had replaced the newer one.
    EXPECT_TRUE(published.contains(QStringLiteral("Gravity"))) << published.toStdString();
    EXPECT_EQ(model.lectureSummaryStatusText(), QStringLiteral("课堂整理已更新"));

    // A failing service keeps the last summary.
    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/llm/lecture-summary"), 500, QStringLiteral("上游错误"));
    model.generateLectureSummaryAndTodo();
    ASSERT_TRUE(waitUntil([&] { return !model.isLectureSummaryGenerating(); }));
    // The status line gets a fixed text, and errorText is filled separately.
    EXPECT_EQ(model.lectureSummaryStatusText(), QStringLiteral("课堂整理生成失败，请稍后再试"));
    EXPECT_TRUE(model.errorText().has_value());
    ASSERT_TRUE(model.lectureSummaryResult().has_value());
    EXPECT_TRUE(model.lectureSummaryResult()->keyPoints.join(QLatin1Char(' ')).contains(QStringLiteral("Gravity")));
}

} // namespace
