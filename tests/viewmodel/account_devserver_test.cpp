// The account flows with the real backend clients against the stand-in
// backend on loopback; the view model's own waits run in virtual time.
#include "DevServerViewModelTest.h"

#include "core/HttpTransport.h"
#include "core/Json.h"
#include "diagnostics/DebugLog.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "viewmodel/AccountFailures.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "viewmodel/BackendClients.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class AccountDevServerTest : public DevServerViewModelTest {
protected:
    // The view model on the real clients, the stand-in as its backend; the
    // start-up check is let through.
    AppViewModel& startOnServer()
    {
        AppViewModel& model = start([this](Services& services) { useServer(services); });
        runLaterTurns();
        return model;
    }

    QString installId() { return InstallationIdentityStore(paths()).loadOrCreate(); }

    // A token the widget page mints, as the page hands it to the app.
    QString mintTurnstileToken()
    {
        HttpTransport transport(*scheduler, HttpTimeouts{});
        HttpRequest request;
        request.url = QUrl(server().baseUrlText() + QStringLiteral("/v1/auth/turnstile/widget"));
        const HttpResponse page = awaitTask(transport.send(std::move(request)));
        EXPECT_EQ(page.status, 200);
        const QRegularExpression literal(QStringLiteral(R"re(var token = "([^"]*)";)re"));
        const QRegularExpressionMatch match = literal.match(QString::fromUtf8(page.body));
        EXPECT_TRUE(match.hasMatch());
        return match.captured(1);
    }

    static QString uniqueEmail()
    {
        static int counter = 0;
        return QStringLiteral("vm%1-%2@example.com").arg(++counter).arg(QCoreApplication::applicationPid());
    }

    // Signs in through the form with the account's password.
    void signInThroughTheForm(AppViewModel& model, const QString& email, const QString& password)
    {
        model.updatePreferences([&](AppPreferences& p) { p.email = email; });
        model.setPassword(password);
        model.loginLocalAccount();
        ASSERT_TRUE(waitUntil([&] { return !model.isAuthLoading(); }));
    }
};


TEST_F(AccountDevServerTest, StartUpCheckAppliesTheServersPolicies)
{
    server().setAuthPolicy(QJsonObject{{"loginTurnstileEnabled", true}, {"loginTurnstileRequiredForCurrentInstall", true}});
    AppViewModel& model = startOnServer();
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::reachable; }));
    EXPECT_EQ(model.authStatusText(), QStringLiteral("已连接正式服务端，可直接登录或注册"));
    EXPECT_TRUE(model.requiresLoginTurnstileVerification());
    EXPECT_EQ(model.loginTurnstileWidgetURL(), QUrl(server().baseUrlText() + QStringLiteral("/v1/auth/turnstile/widget")));
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_FALSE(model.isAutoRestoringSession());
    // The client headers of this installation went with it.
    const auto checks = server().requests(QStringLiteral("/v1/app/public-config"));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header(QStringLiteral("X-Quillorbit-Install-ID")), installId());
}

TEST_F(AccountDevServerTest, ARefusedCheckShowsTheAlertAndARetryReachesTheBackend)
{
    server().scriptRefuse(QStringLiteral("GET"), QStringLiteral("/v1/app/public-config"), 2);
    AppViewModel& model = startOnServer();
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::unreachable; }));
    ASSERT_TRUE(model.authAlert());
    EXPECT_EQ(model.authAlert()->title, QStringLiteral("服务器连接失败"));
    EXPECT_TRUE(model.authAlert()->allowsRetry);
    EXPECT_EQ(model.authStatusText(), QStringLiteral("正式服务端暂时不可用"));
    ASSERT_EQ(faults.filed.size(), 1u);
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("source")), QStringLiteral("startup"));

    model.retryRemoteServerConnectionFromAlert();
    EXPECT_FALSE(model.authAlert());
    EXPECT_TRUE(model.isAuthLoading());
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::reachable; }));
    EXPECT_FALSE(model.isAuthLoading());
}

// A proxy's error page instead of the backend's answer: the alert and the
// report say it in one short Chinese sentence; the log keeps one short line
// of the page, never the page.
TEST_F(AccountDevServerTest, AnErrorPageFromTheCheckIsShownShortAndLoggedAsOneLine)
{
    DevServer::Script page;
    page.method = QStringLiteral("GET");
    page.path = QStringLiteral("/v1/app/public-config");
    page.status = 502;
    page.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
    page.body = QByteArray("<html>\r\n<head><title>502 Bad Gateway</title><style>h1 { margin: 0 }</style></head>\n<body>\n"
                           "<h1>502 Bad Gateway</h1>\n")
        + QByteArray(4000, ' ') + QByteArray("<p>") + QByteArray(2000, 'z') + QByteArray("</p>\n</body>\n</html>\n");
    server().script(page);
    const qint64 logStart = runtimeLogSize();
    AppViewModel& model = startOnServer();
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::unreachable; }));
    QStringList failures;
    for (const QString& line : runtimeLogLinesSince(logStart, QStringLiteral("health")))
        if (line.startsWith(QStringLiteral("check failed")))
            failures.append(line);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("check failed source=startup error=服务端暂时不可用，请稍后重试 "
                                                      "cause=认证请求失败：502 Bad Gateway 502 Bad Gateway zzz")))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[0].endsWith(QStringLiteral("…"))) << failures[0].toStdString();
    EXPECT_LT(failures[0].size(), 450);
    ASSERT_TRUE(model.authAlert());
    EXPECT_EQ(model.authAlert()->message, QStringLiteral("当前无法连接 Quillorbit 服务。\n服务端暂时不可用，请稍后重试"));
    ASSERT_EQ(faults.filed.size(), 1u);
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("message")), QStringLiteral("服务端暂时不可用，请稍后重试"));
}

// A server that echoes a secret bare, with no "Bearer" or "password=" before
// it: the password being sent and the session's tokens are still neither
// shown, nor logged, nor reported.
TEST_F(AccountDevServerTest, ASecretTheServerEchoesIsNeitherShownNorLogged)
{
    const QString email = uniqueEmail();
    const QString password = QStringLiteral("Pw-echoed-4711");
    server().createAccount(email, password);
    AppViewModel& model = startOnServer();
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::reachable; }));
    const qint64 logStart = runtimeLogSize();
    const auto loggedSince = [&] {
        RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs));
        QFile file(RuntimeDebugLogger::shared().filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.seek(logStart));
        return QString::fromUtf8(file.readAll());
    };

    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), 400,
                          QStringLiteral("bad request from ") + password);
    signInThroughTheForm(model, email, password);
    EXPECT_EQ(model.errorText(), QStringLiteral("登录失败：bad request from [REDACTED]"));

    signInThroughTheForm(model, email, password);
    ASSERT_TRUE(model.isSignedIn()) << model.errorText().value_or(QString()).toStdString();
    const auto session = AuthSessionStore(paths()).load();
    ASSERT_TRUE(session);
    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/client/feedback"), 400,
                          QStringLiteral("bad request from token ") + session->accessToken + QStringLiteral(" and ")
                              + session->refreshToken);
    try {
        awaitTask(model.submitFeedback(QStringLiteral("hello"), false));
        ADD_FAILURE() << "the feedback was taken";
    } catch (const std::exception& error) {
        const QString shown = AccountFailures::userMessage(error);
        EXPECT_EQ(shown, QStringLiteral("认证请求失败：bad request from token [REDACTED] and [REDACTED]")) << shown.toStdString();
        debugLog(QStringLiteral("feedback"), QStringLiteral("failed error=") + AccountFailures::errorDescription(error));
    }

    const QString logged = loggedSince();
    EXPECT_TRUE(logged.contains(QStringLiteral("[REDACTED]"))) << logged.toStdString();
    for (const QString& secret : {password, session->accessToken, session->refreshToken}) {
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
        for (const auto& report : faults.filed)
            for (const QString& value : report.metadata)
                EXPECT_FALSE(value.contains(secret)) << value.toStdString();
    }
}

// The required check's token is minted by the widget page; a sign-in that
// reached the server spends it, whatever the answer.
TEST_F(AccountDevServerTest, SignInWithARequiredSecurityCheck)
{
    server().setAuthPolicy(QJsonObject{{"loginTurnstileEnabled", true}, {"loginTurnstileRequiredForCurrentInstall", true}});
    const QString email = uniqueEmail();
    server().createAccount(email, QStringLiteral("right-password"));
    AppViewModel& model = startOnServer();
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::reachable; }));

    signInThroughTheForm(model, email, QStringLiteral("right-password"));
    EXPECT_EQ(model.errorText(), QStringLiteral("请先完成安全验证"));
    EXPECT_TRUE(server().requests(QStringLiteral("/v1/auth/login")).empty());

    model.completeLoginTurnstileVerification(mintTurnstileToken());
    signInThroughTheForm(model, email, QStringLiteral("wrong-password"));
    EXPECT_EQ(model.errorText(), QStringLiteral("登录失败：邮箱或密码错误"));
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::idle());
    signInThroughTheForm(model, email, QStringLiteral("right-password"));
    EXPECT_EQ(model.errorText(), QStringLiteral("请先完成安全验证"));
    EXPECT_EQ(server().requests(QStringLiteral("/v1/auth/login")).size(), 1u);

    model.completeLoginTurnstileVerification(mintTurnstileToken());
    signInThroughTheForm(model, email.toUpper(), QStringLiteral("right-password"));
    ASSERT_TRUE(model.isSignedIn()) << model.errorText().value_or(QString()).toStdString();
    EXPECT_FALSE(model.errorText());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录成功，业务 API 已连通"));
    EXPECT_EQ(model.preferences().email, email); // as the bootstrap has it
    EXPECT_TRUE(AuthSessionStore(paths()).load().has_value());
    EXPECT_TRUE(waitUntil([&] { return server().openEventStreams(email) == 1; }));
}

TEST_F(AccountDevServerTest, RestoresAtStartAndFollowsAccountEvents)
{
    const QString email = uniqueEmail();
    server().createAccount(email, QStringLiteral("pw-123456"), QStringLiteral("Before"));
    const DevServer::Session issued = server().signIn(email, installId());
    AuthSessionStore(paths()).save(Json::decode<AuthSession>(Json::serialize(issued.json)));
    AppPreferences preferences;
    preferences.autoLogin = true;
    storePreferences(preferences);

    AppViewModel& model = startOnServer();
    EXPECT_TRUE(model.isAutoRestoringSession());
    ASSERT_TRUE(waitUntil([&] { return !model.isAutoRestoringSession(); }));
    EXPECT_FALSE(model.isAuthLoading());
    ASSERT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("已恢复服务端登录，业务 API 已连通"));
    EXPECT_EQ(model.preferences().email, email);
    ASSERT_TRUE(waitUntil([&] { return server().openEventStreams(email) == 1; }));

    // A changed account is fetched again.
    const size_t bootstraps = server().requests(QStringLiteral("/v1/app/bootstrap")).size();
    server().updateAccount(email, QStringLiteral("After"));
    EXPECT_TRUE(waitUntil([&] { return server().requests(QStringLiteral("/v1/app/bootstrap")).size() == bootstraps + 1; }));

    // A stream the backend ends cleanly: a second later a refresh, then the stream again.
    server().scriptStream(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), DevServer::StreamCut{0, QStringLiteral("end")});
    const size_t streams = server().requests(QStringLiteral("/v1/app/events")).size();
    const size_t refreshes = server().requests(QStringLiteral("/v1/app/bootstrap")).size();
    model.startAppEventStreamIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return server().requests(QStringLiteral("/v1/app/events")).size() == streams + 1; }));
    ASSERT_TRUE(waitUntil([&] {
        scheduler->advance(std::chrono::milliseconds(100));
        return server().requests(QStringLiteral("/v1/app/events")).size() == streams + 2;
    }));
    EXPECT_EQ(server().requests(QStringLiteral("/v1/app/bootstrap")).size(), refreshes + 1);
    ASSERT_TRUE(waitUntil([&] { return server().openEventStreams(email) == 1; }));
    EXPECT_TRUE(model.isSignedIn());

    // Signed in elsewhere: the backend ends this session and says why.
    server().revokeSessions(email, QStringLiteral("single_device_policy"));
    ASSERT_TRUE(waitUntil([&] { return !model.isSignedIn(); }));
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录已失效"));
    EXPECT_EQ(model.errorText(), QStringLiteral("当前账号已在另一台设备登录，请重新登录"));
    EXPECT_FALSE(AuthSessionStore(paths()).load().has_value());
    scheduler->advance(std::chrono::seconds(30));
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(server().openEventStreams(email), 0);
}

TEST_F(AccountDevServerTest, SignOutLogsOutTheStoredSession)
{
    const QString email = uniqueEmail();
    server().createAccount(email, QStringLiteral("pw-123456"));
    AppViewModel& model = startOnServer();
    signInThroughTheForm(model, email, QStringLiteral("pw-123456"));
    ASSERT_TRUE(model.isSignedIn());
    const QString refreshToken = AuthSessionStore(paths()).load()->refreshToken;
    ASSERT_TRUE(waitUntil([&] { return server().openEventStreams(email) == 1; }));

    model.signOut();
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_FALSE(AuthSessionStore(paths()).load().has_value());
    ASSERT_TRUE(waitUntil([&] { return !server().requests(QStringLiteral("/v1/auth/logout")).empty(); }));
    EXPECT_EQ(server().requests(QStringLiteral("/v1/auth/logout"))[0].json().value("refresh_token").toString(), refreshToken);
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::reachable; }));
    EXPECT_EQ(model.authStatusText(), QStringLiteral("已连接正式服务端，可直接登录或注册"));
    EXPECT_TRUE(waitUntil([&] { return server().openEventStreams(email) == 0; }));
}

TEST_F(AccountDevServerTest, RegisterThenResetThePassword)
{
    const QString email = uniqueEmail();
    AppViewModel& model = startOnServer();
    ASSERT_TRUE(waitUntil([&] { return model.backendConnectionState() == BackendConnectionState::reachable; }));

    const VerificationChallenge challenge = awaitTask(model.sendVerificationCode(email, VerificationPurpose::register_));
    const auto code = server().verificationCode(email, QStringLiteral("register"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->challengeId, challenge.challengeID);
    model.updatePreferences([&](AppPreferences& p) {
        p.email = email;
        p.acceptedTerms = true;
    });
    model.setPassword(QStringLiteral("first-password"));
    model.registerLocalAccount(QStringLiteral("first-password"), code->code, challenge.challengeID);
    ASSERT_TRUE(waitUntil([&] { return !model.isAuthLoading(); }));
    ASSERT_TRUE(model.isSignedIn()) << model.errorText().value_or(QString()).toStdString();
    model.signOut();

    const VerificationChallenge reset = awaitTask(model.sendVerificationCode(email, VerificationPurpose::passwordReset));
    const auto resetCode = server().verificationCode(email, QStringLiteral("password_reset"));
    ASSERT_TRUE(resetCode);
    awaitTask(model.resetPassword(email, QStringLiteral("second-password"), QStringLiteral("second-password"),
                                  resetCode->code, reset.challengeID));
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.password(), QString());

    signInThroughTheForm(model, email, QStringLiteral("first-password"));
    EXPECT_EQ(model.errorText(), QStringLiteral("登录失败：邮箱或密码错误"));
    signInThroughTheForm(model, email, QStringLiteral("second-password"));
    EXPECT_TRUE(model.isSignedIn());
}

} // namespace
