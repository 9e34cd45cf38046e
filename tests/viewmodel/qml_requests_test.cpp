/*
 * Starts the requests a view can make against a fake backend and checks that requestFinished
 * reports the returned id, a success flag, a result value and a failure text. The main test
 * crosses a table of four requests with four endings, each pair on a newly started model. A
 * request is started, later turns are run, and then its pending backend call is answered or the
 * model is destroyed. Two further tests cover refusals before any backend call and a sign-in that
 * finds the backend unreachable. Completions arrive in a later turn, so runLaterTurns() must run
 * before they are counted.
 */
#include "AccountTest.h"

#include "backend/RemoteAppRecords.h"

#include <QSignalSpy>

#include <functional>

namespace {

// The requests views start and whose outcome they wait for: each ends in
// exactly one requestFinished for its id, whatever happens to it.
class QmlRequestsTest : public AccountTest {
protected:
    // Only failure carries a text for the form. Cancellation and teardown count as unsuccessful
    // but end with an empty one. Teardown is not passed to answer, because destroying the model is
    // what ends the request.
    enum class End { success, failure, cancellation, teardown };

    struct Request {
        const char* name;
        std::function<int(AppViewModel&)> start;
        // Answers the backend call the request is waiting on.
        std::function<void(End)> answer;
        // Expected for End::failure only, as the request's own prefix followed by the reason.
        QString failureText;
    };

    // The reason appears behind each request's prefix, so a refused code request ends with
    // "发送验证码失败：验证码错误".
    static AuthenticationError refused() { return AuthenticationError::requestFailed(QStringLiteral("验证码错误")); }
    static TransportError cancelled() { return network(TransportError::Kind::cancelled); }
};

TEST_F(QmlRequestsTest, EveryRequestEndsInExactlyOneCompletion)
{
    const Request requests[] = {
        {"code",
         [](AppViewModel& m) { return m.startSendVerificationCode(QStringLiteral("new@example.com"), VerificationPurpose::register_); },
         [this](End end) {
             // The pending call is looked up when the answer is given, not when the table is
             // built, because one table serves all the runs and each run makes a new call.
             auto& call = FakeBackend::pending(backend.codes).result;
             if (end == End::success)
                 call.resolve(Outcome<VerificationChallenge>::success(VerificationChallenge{QStringLiteral("ch-1"), {}, 60}));
             else
                 call.resolve(end == End::failure ? Outcome<VerificationChallenge>::failure(refused())
                                                  : Outcome<VerificationChallenge>::failure(cancelled()));
         },
         QStringLiteral("发送验证码失败：验证码错误")},
        {"reset",
         [](AppViewModel& m) {
             return m.startResetPassword(QStringLiteral("me@example.com"), QStringLiteral("pw-123456"),
                                         QStringLiteral("pw-123456"), QStringLiteral("123456"), QStringLiteral("ch-1"));
         },
         [this](End end) {
             auto& call = FakeBackend::pending(backend.resets).result;
             if (end == End::success)
                 call.resolve(Outcome<Done>::success({}));
             else
                 call.resolve(end == End::failure ? Outcome<Done>::failure(refused()) : Outcome<Done>::failure(cancelled()));
         },
         QStringLiteral("重置密码失败：验证码错误")},
        {"feedback",
         [](AppViewModel& m) { return m.startSubmitFeedback(QStringLiteral(" 很好用 "), false); },
         [this](End end) {
             auto& call = FakeBackend::pending(backend.feedbackReplies);
             // Failure differs here from the other requests: the call itself succeeds, but the
             // reply's first field is false. The model has to read the reply to notice the
             // refusal.
             if (end == End::success)
                 call.resolve(Outcome<RemoteFeedbackSubmissionResponse>::success({true, {}, true}));
             else if (end == End::failure)
                 call.resolve(Outcome<RemoteFeedbackSubmissionResponse>::success({false, {}, false}));
             else
                 call.resolve(Outcome<RemoteFeedbackSubmissionResponse>::failure(cancelled()));
         },
         QStringLiteral("提交失败：服务端未接受反馈")},
        {"sign-in",
         [](AppViewModel& m) {
             // startSignInSubmission() takes no arguments, so the password is set on the model
             // first; the address comes from the preferences stored before the start.
             m.setPassword(QStringLiteral("pw-123456"));
             return m.startSignInSubmission();
         },
         [this](End end) {
             auto& call = FakeBackend::pending(backend.logins).result;
             if (end == End::success) {
                 // A successful sign-in takes two backend answers, first the login and then the
                 // bootstrap. The request is not complete after the login alone.
                 call.resolve(Outcome<AuthSession>::success(session(QStringLiteral("me@example.com"))));
                 answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("me@example.com"))));
             } else {
                 call.resolve(end == End::failure ? Outcome<AuthSession>::failure(refused())
                                                  : Outcome<AuthSession>::failure(cancelled()));
             }
         },
         QStringLiteral("登录失败：验证码错误")},
    };

    for (const Request& request : requests) {
        for (End end : {End::success, End::failure, End::cancellation, End::teardown}) {
            SCOPED_TRACE(std::string(request.name) + " " + std::to_string(int(end)));
            AppPreferences preferences;
            preferences.email = QStringLiteral("me@example.com");
            storePreferences(preferences);
            AppViewModel& model = startAnswered();
            // Done before the spy exists, so that nothing it sets off is counted as a completion.
            if (std::string_view(request.name) == "feedback")
                signedIn();
            QSignalSpy finished(&model, &AppViewModel::requestFinished);

            const int id = request.start(model);
            // Never before the caller holds the id.
            EXPECT_EQ(finished.count(), 0);
            runLaterTurns();
            // Still zero after further turns: the request is now waiting for the backend, and no
            // answer has been given yet.
            EXPECT_EQ(finished.count(), 0);

            if (end == End::teardown) {
                // Destroying the model must itself complete the open request. The spy outlives the
                // model and keeps what it recorded.
                vm.reset();
            } else {
                request.answer(end);
                runLaterTurns();
                runLaterTurns();
            }
            // Must be an ASSERT, since the lines below index the first recorded signal.
            ASSERT_EQ(finished.count(), 1);
            EXPECT_EQ(finished[0][0].toInt(), id);
            EXPECT_EQ(finished[0][1].toBool(), end == End::success);
            EXPECT_EQ(finished[0][3].toString(), end == End::failure ? request.failureText : QString());
            if (std::string_view(request.name) == "code" && end == End::success) {
                EXPECT_EQ(finished[0][2].value<VerificationChallenge>().challengeID, QStringLiteral("ch-1"));
            }
            // After teardown there is no model left to test. In the other endings, neither more
            // turns nor the model's destruction may add a second completion.
            if (vm) {
                runLaterTurns();
                EXPECT_EQ(finished.count(), 1);
                vm.reset();
                EXPECT_EQ(finished.count(), 1);
            }
        }
    }
}

TEST_F(QmlRequestsTest, AFailureBeforeAnyWaitStillReachesTheCaller)
{
    AppViewModel& model = startAnswered();
    QSignalSpy finished(&model, &AppViewModel::requestFinished);
    // Refused by the view model's own checks, before any backend call.
    const int code = model.startSendVerificationCode(QStringLiteral("not-an-address"), VerificationPurpose::passwordReset);
    const int feedback = model.startSubmitFeedback(QStringLiteral("  "), false);
    // Both refusals are already certain, but the signal waits for a later turn so that the caller
    // holds the ids first.
    EXPECT_EQ(finished.count(), 0);
    runLaterTurns();
    ASSERT_EQ(finished.count(), 2);
    // The completions arrive in the order in which the requests were started.
    EXPECT_EQ(finished[0][0].toInt(), code);
    EXPECT_EQ(finished[0][3].toString(), QStringLiteral("发送验证码失败：请输入正确的邮箱地址"));
    EXPECT_EQ(finished[1][0].toInt(), feedback);
    EXPECT_EQ(finished[1][3].toString(), QStringLiteral("提交失败：请输入反馈内容"));
    EXPECT_TRUE(backend.codes.empty());
}

TEST_F(QmlRequestsTest, AnUnreachableBackendEndsTheSubmissionWithoutAFormText)
{
    AppViewModel& model = startAnswered(Outcome<RemoteAppConfig>::failure(network()));
    QSignalSpy finished(&model, &AppViewModel::requestFinished);
    const int id = model.startSignInSubmission();
    // The submission checks the backend again although the check at start already failed; this
    // answers that second check.
    answerCheck(Outcome<RemoteAppConfig>::failure(network()));
    runLaterTurns();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), id);
    EXPECT_FALSE(finished[0][1].toBool());
    // The form text stays empty because the problem is shown through authAlert instead, and no
    // login call is made.
    EXPECT_EQ(finished[0][3].toString(), QString());
    EXPECT_TRUE(backend.logins.empty());
    EXPECT_TRUE(model.authAlert().has_value());
}

} // namespace
