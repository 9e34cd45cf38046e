#include "BackendFixture.h"

#include "backend/RemoteAppService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Kind = AuthenticationError::Kind;

// Marks a key to leave out of a fixture document.
const QString kAbsent = QStringLiteral("<absent>");

// Adds a service factory and scripted answers to the backend fixture, along with a complete
// configuration document that a test can damage one key at a time.
class AppServiceTest : public BackendTest {
protected:
    std::unique_ptr<RemoteAppService> service(std::optional<RemoteAuthenticationConfiguration> config = {})
    {
        // Without an argument the fixture's own configuration is used; a test passes its own to
        // try an odd base URL or version.
        return std::make_unique<RemoteAppService>(config.value_or(configuration()), store, scheduler);
    }

    void answer(const QString& path, int status, const QByteArray& body)
    {
        // Only the path, status and body are set; the script's other fields keep their defaults,
        // so no HTTP method is named here.
        DevServer::Script s;
        s.path = path;
        s.status = status;
        s.body = body;
        server().script(s);
    }

    // Builds a valid document, then applies the overrides: kAbsent removes a key, while any other
    // value, JSON null included, replaces or adds it. The overrides do not merge nested objects,
    // so an "authPolicy" override must spell out all the fields it wants to keep. Changes inside
    // the update policy go through updateOverrides instead; {"latestVersion", kAbsent} there
    // leaves the other four of its five keys.
    static QByteArray configJson(const QJsonObject& overrides = {}, const QJsonObject& updateOverrides = {})
    {
        QJsonObject update{{"latestVersion", "1.2.0"}, {"minimumRequiredVersion", "1.0.0"}, {"latestBuild", 12},
                           {"minimumRequiredBuild", 3}, {"downloadURL", "https://example.com/dl"}};
        for (auto it = updateOverrides.begin(); it != updateOverrides.end(); ++it) {
            if (it.value() == QJsonValue(kAbsent))
                update.remove(it.key());
            else
                update.insert(it.key(), it.value());
        }
        // The extra flag somethingNew is in the default document on purpose of coverage: each
        // successful decode of it shows that an unknown key, even one with a number among
        // booleans, does no harm.
        QJsonObject config{
            {"appEnvironment", "test"},
            {"serverTime", "2026-12-12T10:00:00Z"},
            {"storageBackend", "memory"},
            {"featureFlags", QJsonObject{{"postgresReady", true}, {"somethingNew", 1}}},
            {"updatePolicy", update},
            {"authPolicy", QJsonObject{{"singleDeviceSessions", false},
                                       {"maxSuccessfulRegistrationsPerInstall", 5},
                                       {"maxRegistrationAttemptsPerInstallWindow", 6},
                                       {"registrationAttemptWindowSeconds", 3600},
                                       {"loginTurnstileEnabled", true},
                                       {"loginTurnstileRequiredForCurrentInstall", true},
                                       {"loginTurnstileTrustedForCurrentInstall", false}}},
        };
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            if (it.value() == QJsonValue(kAbsent))
                config.remove(it.key());
            else
                config.insert(it.key(), it.value());
        }
        return Json::serialize(config);
    }
};

TEST_F(AppServiceTest, PublicConfigFromTheServerWithItsHeaders)
{
    RemoteAuthenticationConfiguration slashed = configuration();
    // The spaces, the line break and the trailing slash must all be dropped before the path is
    // appended, or the request would not arrive as exactly /v1/app/public-config.
    slashed.baseURL = QStringLiteral("  ") + slashed.baseURL + QStringLiteral("/\n");
    slashed.appVersion = QStringLiteral(" 1.2 ");
    const RemoteAppConfig config = awaitTask(service(slashed)->fetchPublicConfig());
    EXPECT_FALSE(config.storageBackend.isEmpty());
    const auto sent = server().requests();
    // SetUp emptied the request list, so this count also shows that the fetch makes no extra call.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, QStringLiteral("/v1/app/public-config"));
    EXPECT_EQ(sent[0].header("Accept"), QStringLiteral("application/json"));
    EXPECT_EQ(sent[0].header("X-Quillorbit-Platform"), QStringLiteral("linux"));
    EXPECT_EQ(sent[0].header("X-Quillorbit-Install-ID"), QStringLiteral("install-backend-tests"));
    EXPECT_EQ(sent[0].header("X-Quillorbit-Version"), QStringLiteral("1.2"));
    EXPECT_EQ(sent[0].header("X-Quillorbit-Build"), QStringLiteral("7"));
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    // A GET carries no body here, so it announces no content type either.
    EXPECT_FALSE(sent[0].hasHeader("Content-Type"));
    EXPECT_FALSE(sent[0].hasHeader("X-Quillorbit-Device-Name"));
}

TEST_F(AppServiceTest, ConfigurationDecodeTable)
{
    const QJsonValue absent = QJsonValue(kAbsent);
    const QJsonValue null = QJsonValue(QJsonValue::Null);
    // Only the two builds in the update policy, the text fields absent or null.
    answer("/v1/app/public-config", 200,
           configJson({}, {{"latestVersion", absent}, {"minimumRequiredVersion", absent}, {"downloadURL", absent}}));
    // The optional texts become nullopt when their keys are missing, while the builds beside them
    // still decode.
    RemoteAppConfig config = awaitTask(service()->fetchPublicConfig());
    EXPECT_EQ(config.updatePolicy.latestBuild, 12);
    EXPECT_EQ(config.updatePolicy.latestVersion, std::nullopt);
    answer("/v1/app/public-config", 200,
           configJson({{"serverTime", "whenever"}},
                      {{"latestVersion", null}, {"minimumRequiredVersion", null}, {"downloadURL", null}}));
    // JSON null gives the same nullopt as a missing key. The server time is passed on as text
    // without being parsed, so "whenever" is accepted.
    config = awaitTask(service()->fetchPublicConfig());
    EXPECT_EQ(config.updatePolicy.downloadURL, std::nullopt);
    EXPECT_EQ(config.serverTime, QStringLiteral("whenever"));
    EXPECT_TRUE(config.featureFlags.postgresReady);
    EXPECT_EQ(config.authPolicy.registrationAttemptWindowSeconds, 3600);
    EXPECT_TRUE(config.authPolicy.loginTurnstileRequiredForCurrentInstall);

    // Anything wrong at any level fails the whole call with the decoder's error.
    const std::vector<std::pair<const char*, QByteArray>> broken = {
        {"no authPolicy", configJson({{"authPolicy", absent}})},
        {"window as a string",
         configJson({{"authPolicy", QJsonObject{{"singleDeviceSessions", true},
                                                {"maxSuccessfulRegistrationsPerInstall", 3},
                                                {"maxRegistrationAttemptsPerInstallWindow", 3},
                                                {"registrationAttemptWindowSeconds", "86400"},
                                                {"loginTurnstileEnabled", false},
                                                {"loginTurnstileRequiredForCurrentInstall", false},
                                                {"loginTurnstileTrustedForCurrentInstall", false}}}})},
        {"null required text", configJson({{"storageBackend", null}})},
        {"no latestBuild", configJson({}, {{"latestBuild", absent}})},
        {"empty object", "{}"},
        {"not json", "<html>"},
    };
    // Each body is non-empty and comes with status 200, so the error can only come from decoding.
    // Even "{}" belongs here, since it is valid JSON that lacks the required keys.
    for (const auto& [name, body] : broken) {
        answer("/v1/app/public-config", 200, body);
        EXPECT_TRUE(failure<JsonError>(service()->fetchPublicConfig())) << name;
    }
    // A body of zero bytes is told apart from a malformed one: it gives invalidResponse rather
    // than JsonError, for 200 as well as 204.
    for (int status : {200, 204}) {
        answer("/v1/app/public-config", status, QByteArray());
        auto empty = failure<AuthenticationError>(service()->fetchPublicConfig());
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->kind(), Kind::invalidResponse) << status;
    }
}

TEST_F(AppServiceTest, AuthPolicyDefault)
{
    // These values do not come from a server answer; the window of 86400 seconds is 24 hours.
    const RemoteAuthPolicy& policy = RemoteAuthPolicy::defaultValue();
    EXPECT_TRUE(policy.singleDeviceSessions);
    EXPECT_EQ(policy.maxSuccessfulRegistrationsPerInstall, 3);
    EXPECT_EQ(policy.maxRegistrationAttemptsPerInstallWindow, 3);
    EXPECT_EQ(policy.registrationAttemptWindowSeconds, 86400);
    EXPECT_FALSE(policy.loginTurnstileEnabled);
    EXPECT_FALSE(policy.loginTurnstileRequiredForCurrentInstall);
    EXPECT_FALSE(policy.loginTurnstileTrustedForCurrentInstall);
}

TEST_F(AppServiceTest, BootstrapNeedsAStoredSessionAndMapsRefusals)
{
    auto missing = failure<AuthenticationError>(service()->fetchBootstrap());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Kind::missingStoredSession);
    // The missing session is noticed before anything is sent, so no request without a token
    // reaches the server.
    EXPECT_TRUE(server().requests().empty());

    const AuthSession session = signedIn(QStringLiteral("Ada"));
    const RemoteAppBootstrap bootstrap = awaitTask(service()->fetchBootstrap());
    EXPECT_EQ(bootstrap.account.email, email());
    EXPECT_EQ(bootstrap.account.displayName, QStringLiteral("Ada"));
    // The list is filtered by path so that only the bootstrap request is counted, whatever signing
    // in has recorded.
    const auto sent = server().requests(QStringLiteral("/v1/app/bootstrap"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), QStringLiteral("Bearer ") + session.accessToken);
    EXPECT_EQ(sent[0].header("Accept"), QStringLiteral("application/json"));

    // An account without its e-mail fails the whole bootstrap.
    answer("/v1/app/bootstrap", 200,
           "{\"account\":{\"id\":\"a\"},\"config\":" + configJson() + "}");
    EXPECT_TRUE(failure<JsonError>(service()->fetchBootstrap()));
    // With the e-mail present, a null display name is fine and decodes to nullopt.
    answer("/v1/app/bootstrap", 200, "{\"account\":{\"id\":\"a\",\"email\":\"e\",\"displayName\":null},\"config\":" + configJson() + "}");
    EXPECT_EQ(awaitTask(service()->fetchBootstrap()).account.displayName, std::nullopt);

    // Every 401 is a session error here, the device-session texts included; the store stays.
    const std::vector<std::pair<std::optional<QString>, Kind>> refusals = {
        {QStringLiteral("登录状态已被新的设备会话替换"), Kind::sessionReplaced},
        {QStringLiteral("当前设备会话已失效"), Kind::sessionRevoked},
        {QStringLiteral("当前设备会话版本已失效"), Kind::sessionRevoked},
        {QStringLiteral("  refresh token 已失效 "), Kind::sessionRevoked},
        {QStringLiteral("refresh token 已失效!"), Kind::unauthorized},
        {std::nullopt, Kind::unauthorized},
    };
    // The detail text is compared as a whole after trimming: the refresh token text with spaces
    // around it still means sessionRevoked, but the same text with "!" added matches nothing and
    // falls back to unauthorized, as does a 401 without a detail.
    for (const auto& [detail, kind] : refusals) {
        server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/app/bootstrap"), 401, detail);
        auto error = failure<AuthenticationError>(service()->fetchBootstrap());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), kind) << detail.value_or("-").toStdString();
    }
    // After six refusals the stored session is unchanged and no refresh was tried; this service
    // only reports the refusal and leaves any reaction to its caller.
    EXPECT_EQ(store->load(), session);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 0u);

    // A 401 to the public request is a session error too.
    server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/app/public-config"), 401);
    auto publicRefusal = failure<AuthenticationError>(service()->fetchPublicConfig());
    ASSERT_TRUE(publicRefusal);
    EXPECT_EQ(publicRefusal->kind(), Kind::unauthorized);
}

TEST_F(AppServiceTest, FeedbackSendsOnlyPresentKeysAndReturnsTheAnswerAsIs)
{
    // The fields not set here are optional and stay empty, so that the request below can show
    // which keys are left out.
    RemoteFeedbackRequest feedback;
    feedback.feedbackID = QStringLiteral("6f1c1a52-0c57-4f8e-a1f1-3d4b0f1e2a90");
    feedback.message = QStringLiteral("识别很准");
    feedback.includeLog = false;
    feedback.installID = QStringLiteral("install-backend-tests");
    feedback.platform = QStringLiteral("linux");

    auto missing = failure<AuthenticationError>(service()->submitFeedback(feedback));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Kind::missingStoredSession);
    // As with the bootstrap, the store is checked first, so the feedback text does not leave the
    // program without a session.
    EXPECT_TRUE(server().requests().empty());

    const AuthSession session = signedIn();
    const RemoteFeedbackSubmissionResponse accepted = awaitTask(service()->submitFeedback(feedback));
    EXPECT_EQ(accepted.feedbackID, feedback.feedbackID);
    const auto sent = server().requests(QStringLiteral("/v1/client/feedback"));
    ASSERT_EQ(sent.size(), 1u);
    // QJsonObject::keys() returns the keys sorted, so the expected list must be alphabetical. A
    // false include_log counts as present and is still sent; only unset fields disappear.
    EXPECT_EQ(sent[0].json().keys(), (QStringList{"feedback_id", "include_log", "install_id", "message", "platform"}));
    EXPECT_EQ(sent[0].json().value("include_log"), QJsonValue(false));
    EXPECT_EQ(sent[0].header("Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(sent[0].header("Authorization"), QStringLiteral("Bearer ") + session.accessToken);

    // A refusal in the body of a 200 answer is an ordinary result and not an error, so callers
    // have to look at accepted themselves. The unknown key x is ignored.
    answer("/v1/client/feedback", 200, R"({"accepted":false,"feedbackID":"f","notificationQueued":false,"x":1})");
    const auto declined = awaitTask(service()->submitFeedback(feedback));
    EXPECT_FALSE(declined.accepted);
    EXPECT_FALSE(declined.notificationQueued);

    answer("/v1/client/feedback", 200, R"({"accepted":true,"feedbackID":"f"})");
    // The answer lacks notificationQueued, which has no default and therefore fails the decoding.
    EXPECT_TRUE(failure<JsonError>(service()->submitFeedback(feedback)));
    answer("/v1/client/feedback", 200, QByteArray());
    auto empty = failure<AuthenticationError>(service()->submitFeedback(feedback));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), Kind::invalidResponse);

    answer("/v1/client/feedback", 413, "  Request Entity Too Large \n");
    // For an error status whose body is plain text, the trimmed body becomes the message.
    auto tooLarge = failure<AuthenticationError>(service()->submitFeedback(feedback));
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->message(), QStringLiteral("Request Entity Too Large"));
    answer("/v1/client/feedback", 413, QByteArray());
    // With no body to quote, the message is built from the status code.
    auto bare = failure<AuthenticationError>(service()->submitFeedback(feedback));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->message(), QStringLiteral("HTTP 413"));
    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/client/feedback"), 401,
                          QStringLiteral("当前设备会话版本已失效"));
    // Feedback maps the device-session texts in a 401 to the same kinds as the bootstrap does.
    auto revoked = failure<AuthenticationError>(service()->submitFeedback(feedback));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->kind(), Kind::sessionRevoked);
}

TEST_F(AppServiceTest, FeedbackWithEveryFieldAndALogExcerpt)
{
    signedIn();
    // The values are given by position, so they must follow the declaration order of the struct's
    // fields; a field inserted in the middle would shift the ones after it.
    RemoteFeedbackRequest feedback{QStringLiteral("id-1"), QStringLiteral("m"), true, QStringLiteral("i"),
                                   QStringLiteral("linux"), QStringLiteral("host"), QStringLiteral("1.0.0"),
                                   QStringLiteral("7"), QStringLiteral("lecture"), QStringLiteral("[log] line")};
    awaitTask(service()->submitFeedback(feedback));
    const QJsonObject body = server().requests(QStringLiteral("/v1/client/feedback"))[0].json();
    // All ten fields are set, so all ten keys are sent, against five in the test before.
    EXPECT_EQ(body.size(), 10);
    EXPECT_EQ(body.value("current_mode").toString(), QStringLiteral("lecture"));
    EXPECT_EQ(body.value("recent_log_excerpt").toString(), QStringLiteral("[log] line"));
    EXPECT_EQ(body.value("app_build").toString(), QStringLiteral("7"));

    // An excerpt that still holds secrets loses them on the way out.
    feedback.recentLogExcerpt = QStringLiteral("[a] Authorization: Bearer eyJ.abc.def\n[b] {\"accessToken\": \"tok-1\"}"
                                               "\n[c] login password=hunter2&x=1");
    // The request is handed over with its secrets, so the replacing must happen inside
    // submitFeedback.
    awaitTask(service()->submitFeedback(feedback));
    // Index 1 is the second submission; recorded requests add up within a test.
    const QString excerpt =
        server().requests(QStringLiteral("/v1/client/feedback"))[1].json().value("recent_log_excerpt").toString();
    // Only the values are replaced. The word Bearer and the JSON quotes stay, and the password
    // ends at "&", so x=1 survives and the log remains readable.
    EXPECT_EQ(excerpt, QStringLiteral("[a] Authorization: Bearer [REDACTED]\n[b] {\"accessToken\": \"[REDACTED]\"}"
                                      "\n[c] login password=[REDACTED]&x=1"));
}

TEST_F(AppServiceTest, UnusableBaseUrlOrNetworkFailures)
{
    // A session is stored first so that the bootstrap below cannot fail for want of one.
    signedIn();
    RemoteAuthenticationConfiguration bad = configuration();
    bad.baseURL = QStringLiteral(" ");
    auto invalid = failure<AuthenticationError>(service(bad)->fetchBootstrap());
    ASSERT_TRUE(invalid);
    // The lone space is trimmed away, leaving no URL to build a request from.
    EXPECT_EQ(invalid->kind(), Kind::invalidBaseURL);

    server().scriptHang(QStringLiteral("GET"), QStringLiteral("/v1/app/public-config"));
    auto hanging = service()->fetchPublicConfig();
    // The request must have reached the server before the clock is moved, so that the virtual
    // seconds count against a call that is really waiting.
    ASSERT_TRUE(spinUntil([&] { return requestCount(QStringLiteral("/v1/app/public-config")) == 1; }));
    // The two steps pin the limit from both sides: at 59 seconds the call is still pending, and at
    // 60 it has failed.
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_FALSE(hanging.isReady());
    scheduler.advance(std::chrono::seconds(1));
    // A network failure reaches the caller as TransportError and is not turned into an
    // AuthenticationError.
    auto timedOut = failure<TransportError>(std::move(hanging));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->kind(), TransportError::Kind::timedOut);

    // The client's requests end within 90 s even when data keeps coming; its
    // event stream has no overall limit (the transport's own tests show both).
    const auto client = RemoteAppService::makeSession(scheduler);
    // This is the limit the silent server ran into above, where no data arrived for 60 seconds.
    EXPECT_EQ(client->timeouts().idle, std::chrono::seconds(60));
    EXPECT_EQ(client->timeouts().overall, std::chrono::milliseconds(0));
    EXPECT_EQ(client->timeouts().wholeRequest, std::chrono::seconds(90));
}

} // namespace
