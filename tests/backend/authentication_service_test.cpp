/*
 * Runs RemoteAuthenticationService against a local DevServer and checks up to three things per
 * call: the result or error of the task, what the session store holds afterwards, and which
 * requests the server recorded. A test sets the server's state or scripts an answer first, then
 * starts the call and awaits it, sometimes doing something else in between to provoke an overlap.
 * The services share the fixture's store and scheduler, so the stored session carries over from
 * one call to the next. Time limits pass only when a test advances the scheduler.
 */
#include "BackendFixture.h"

#include "backend/RemoteAuthenticationService.h"

#include <QDir>
#include <QJsonObject>

namespace {

using Kind = AuthenticationError::Kind;

class AuthenticationServiceTest : public BackendTest {
protected:
    // Makes a new service for each call, on the fixture's store and scheduler; without an argument
    // it takes configuration(). Tests mostly use the result as a temporary: in `auto signOut =
    // service()->signOut();` the unique_ptr is destroyed at the end of that statement, so the task
    // has to carry on without the object that started it.
    std::unique_ptr<RemoteAuthenticationService> service(std::optional<RemoteAuthenticationConfiguration> config = {})
    {
        return std::make_unique<RemoteAuthenticationService>(config.value_or(configuration()), store, scheduler);
    }
    std::optional<AuthSession> stored() const { return store->load(); }
};

TEST_F(AuthenticationServiceTest, LoginSendsItsBodyAndSavesTheSession)
{
    const QString address = uniqueEmail();
    server().createAccount(address, QStringLiteral("secret-pass-1"), QStringLiteral("Li"));
    // With the last three fields and the login's token all nullopt, the request carries the bare
    // minimum: the four keys checked below and no version header.
    RemoteAuthenticationConfiguration bare{server().baseUrlText(), QStringLiteral("install-a"), QStringLiteral("linux"),
                                           std::nullopt, std::nullopt, std::nullopt};
    const AuthSession session = awaitTask(service(bare)->login(address, QStringLiteral("secret-pass-1"), std::nullopt));
    EXPECT_EQ(session.account.email, address);
    EXPECT_EQ(stored(), session);

    const auto sent = server().requests(QStringLiteral("/v1/auth/login"));
    ASSERT_EQ(sent.size(), 1u);
    const QJsonObject body = sent[0].json();
    // keys() returns the names in sorted order, so this compares the exact set. An optional key
    // sent as null would fail here just as a missing one would.
    EXPECT_EQ(body.keys(), (QStringList{"email", "install_id", "password", "platform"}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_FALSE(sent[0].hasHeader("X-Quillorbit-Version"));

    // A wrong password: the server's text, not a session error.
    auto refused = failure<AuthenticationError>(service()->login(address, QStringLiteral("wrong"), QStringLiteral("tok")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Kind::requestFailed);
    EXPECT_EQ(refused->message(), QStringLiteral("邮箱或密码错误"));
    // back() is the second login, made with "tok"; the first one, made with nullopt, had no such
    // key.
    EXPECT_TRUE(server().requests(QStringLiteral("/v1/auth/login")).back().json().contains("turnstile_token"));
    // A refused login must leave the earlier session in the store.
    EXPECT_EQ(stored(), session);
}

TEST_F(AuthenticationServiceTest, RegisterWithAMailedCodeAndAFailingSave)
{
    const QString address = uniqueEmail();
    const VerificationChallenge challenge =
        awaitTask(service()->sendVerificationCode(address, VerificationPurpose::register_));
    const auto sent = server().requests(QStringLiteral("/v1/auth/verification/send"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().value("purpose").toString(), QStringLiteral("register"));
    EXPECT_EQ(sent[0].json().value("device_name").toString(), QStringLiteral("test-host"));
    EXPECT_EQ(sent[0].json().value("app_version").toString(), QStringLiteral("1.0.0"));
    // contains() is also true for a key that holds null, so this demands that the key be left out
    // altogether.
    EXPECT_FALSE(sent[0].json().contains("app_build"));
    const auto code = server().verificationCode(address, QStringLiteral("register"));
    ASSERT_TRUE(code);
    EXPECT_EQ(challenge.challengeID, code->challengeId);

    // The store cannot be written: the session the backend issued is not returned.
    QDir().mkpath(store->filePath()); // a folder where the file should go
    // Handlers are tried in order, so AuthenticationError has to come before std::exception; the
    // other way round the general handler could swallow it and the test would pass. Reaching the
    // empty last handler is the expected outcome.
    try {
        awaitTask(service()->register_(address, QStringLiteral("secret-pass-1"), true, challenge.challengeID, code->code));
        ADD_FAILURE() << "registered without a saved session";
    } catch (const AuthenticationError&) {
        ADD_FAILURE() << "the store's error was replaced";
    } catch (const std::exception&) {
    }
    const auto registered = server().requests(QStringLiteral("/v1/auth/register"));
    // The request is on record although the call failed, because saving comes after the answer. A
    // failed save must not lead to a second registration either.
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].json().value("accepted_terms"), QJsonValue(true));
    EXPECT_EQ(registered[0].json().value("verification_code").toString(), code->code);
}

TEST_F(AuthenticationServiceTest, AnswersAreTakenAsSentOrRefusedWhole)
{
    DevServer::Script odd;
    odd.path = QStringLiteral("/v1/auth/verification/send");
    odd.status = 200;
    // The expiry is no date and `extra` is unknown to the client, yet the answer is accepted:
    // expiresAt is handed on as text, and unknown keys are passed over.
    odd.body = QByteArray(R"({"challengeID":"c-1","expiresAt":"next tuesday","resendAfterSeconds":60,"extra":1})");
    server().script(odd);
    const auto challenge = awaitTask(service()->sendVerificationCode(uniqueEmail(), VerificationPurpose::passwordReset));
    EXPECT_EQ(challenge.expiresAt, QStringLiteral("next tuesday"));

    // Empty or undecodable 2xx bodies are invalidResponse from this client.
    for (const QByteArray& body : {QByteArray(), QByteArray("{}"), QByteArray("not json"),
                                  QByteArray(R"({"challengeID":"c","expiresAt":"x","resendAfterSeconds":"60"})")}) {
        // Path and status are copied from `odd`, so the body alone decides the outcome. The last
        // body differs in kind from a good one only by its quoted "60": a number sent as a string
        // is not converted.
        DevServer::Script s = odd;
        s.body = body;
        server().script(s);
        auto error = failure<AuthenticationError>(service()->sendVerificationCode(uniqueEmail(), VerificationPurpose::register_));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::invalidResponse) << body.constData();
    }

    // Password reset does not read its answer.
    for (const QByteArray& body : {QByteArray(), QByteArray("done, not json")}) {
        // Both bodies would be invalidResponse for the verification call above; here a 200 is
        // enough.
        DevServer::Script reset;
        reset.path = QStringLiteral("/v1/auth/password/reset");
        reset.status = 200;
        reset.body = body;
        server().script(reset);
        EXPECT_NO_THROW(awaitTask(service()->resetPassword(uniqueEmail(), QStringLiteral("new-pass-1"),
                                                           QStringLiteral("c"), QStringLiteral("123456"))));
    }
    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/auth/password/reset"), 401);
    auto refused = failure<AuthenticationError>(service()->resetPassword(uniqueEmail(), QStringLiteral("p"),
                                                                          QStringLiteral("c"), QStringLiteral("1")));
    ASSERT_TRUE(refused);
    // In English: "Authentication request failed: authentication failed". This 401 does not get
    // the "sign in again" text that a refused renewal gives.
    EXPECT_EQ(refused->description(), QStringLiteral("认证请求失败：认证失败"));
}

TEST_F(AuthenticationServiceTest, RestoreWithNothingStoredSendsNothing)
{
    // Having no session is a normal result, nullopt, and not an error.
    EXPECT_EQ(awaitTask(service()->restoreSession()), std::nullopt);
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(AuthenticationServiceTest, RestoreAcceptedKeepsTheTokensAndTakesTheAccount)
{
    AuthSession session = signedIn(QStringLiteral("Old Name"));
    // Saved with a display name that the server does not have, so the stored account and the
    // server's answer differ before the restore.
    session.account.displayName = QStringLiteral("stale");
    store->save(session);
    server().updateAccount(email(), QString()); // the backend no longer reports a display name
    const auto restored = awaitTask(service()->restoreSession());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->accessToken, session.accessToken);
    EXPECT_EQ(restored->refreshToken, session.refreshToken);
    EXPECT_EQ(stored(), restored);
    const auto requests = server().requests();
    // The count covers all paths: an accepted restore costs one request and no renewal.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/v1/auth/me"));
    EXPECT_EQ(requests[0].header("Authorization"), QStringLiteral("Bearer ") + session.accessToken);
    EXPECT_EQ(requests[0].header("Content-Type"), QStringLiteral("application/json"));
}

TEST_F(AuthenticationServiceTest, RestoreEndsAReplacedOrRevokedSessionWithoutRenewal)
{
    // Signing in elsewhere replaces the session (single-device policy).
    signedIn();
    // This changes the server only. The local store still holds the first session, so the client
    // learns of the replacement from the answer to its restore.
    server().signIn(email(), QStringLiteral("another-install"));
    auto replaced = failure<AuthenticationError>(service()->restoreSession());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->kind(), Kind::sessionReplaced);
    EXPECT_EQ(stored(), std::nullopt);

    signedIn();
    server().clearRequests();
    // The wording of the 401 matters. This text, "refresh token no longer valid", is taken as a
    // revoked session and ends it, while a plain refusal leads to a renewal, as the next test
    // shows.
    server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), 401, QStringLiteral("refresh token 已失效"));
    auto revoked = failure<AuthenticationError>(service()->restoreSession());
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->kind(), Kind::sessionRevoked);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 0u);
}

TEST_F(AuthenticationServiceTest, RestoreRenewsOnceAfterAPlainRefusal)
{
    const AuthSession session = signedIn();
    // Only the access token stops working; the refresh token stays good, so the current-account
    // request is refused but a renewal can succeed.
    server().expireAccessTokens(email());
    const auto renewed = awaitTask(service()->restoreSession());
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->accessToken, session.accessToken);
    // A renewal replaces both tokens, so they have to be saved as a pair.
    EXPECT_NE(renewed->refreshToken, session.refreshToken);
    EXPECT_EQ(stored(), renewed);
    const auto refresh = server().requests(QStringLiteral("/v1/auth/refresh"));
    ASSERT_EQ(refresh.size(), 1u);
    // The refresh token is the only field, and the refused access token is not sent along with it.
    EXPECT_EQ(refresh[0].json(), (QJsonObject{{"refresh_token", session.refreshToken}}));
    EXPECT_FALSE(refresh[0].hasHeader("Authorization"));
    // One and not two: after the renewal the restore does not ask for the account again.
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/me")), 1u);

    // A blank stored access token sends no header, yet its 401 counts as a refusal.
    AuthSession blank = *renewed;
    // Three spaces, so a test for an empty string alone would miss it; the client has to treat
    // white space as no token.
    blank.accessToken = QStringLiteral("   ");
    store->save(blank);
    server().clearRequests();
    const auto again = awaitTask(service()->restoreSession());
    ASSERT_TRUE(again);
    EXPECT_FALSE(server().requests(QStringLiteral("/v1/auth/me"))[0].hasHeader("Authorization"));
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);
}

TEST_F(AuthenticationServiceTest, ARefusedRenewalEndsTheSession)
{
    // The device session was revoked: the current-account request is a plain
    // refusal for this client, and the refresh token is dead too.
    signedIn();
    // The path is then: account request refused, renewal refused, store cleared. The count of one
    // below shows that the renewal is not tried again.
    server().revokeSessions(email(), QStringLiteral("admin_revoked"));
    auto error = failure<AuthenticationError>(service()->restoreSession());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::unauthorized);
    // In English: "Your sign-in is no longer valid, please sign in again".
    EXPECT_EQ(error->description(), QStringLiteral("登录状态已失效，请重新登录"));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);

    // Any other renewal failure leaves the session for the next start.
    const AuthSession kept = signedIn();
    server().expireAccessTokens(email());
    // A 503 says nothing about whether the refresh token is still good, so unlike the refusal
    // above it must not clear the store.
    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/auth/refresh"), 503);
    auto unavailable = failure<AuthenticationError>(service()->restoreSession());
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->message(), QStringLiteral("HTTP 503"));
    EXPECT_EQ(stored(), kept);
}

TEST_F(AuthenticationServiceTest, RestoreFailuresOtherThanRefusalKeepTheSession)
{
    const AuthSession session = signedIn();
    server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), 500);
    auto error = failure<AuthenticationError>(service()->restoreSession());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("HTTP 500"));
    EXPECT_EQ(stored(), session);
    // A 500 is no refusal of the token, so no renewal is started.
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 0u);

    RemoteAuthenticationConfiguration down = configuration();
    {
        // This server lives only for the block. Its address is well formed, but nobody listens
        // there once the block ends, which gives cannotConnect.
        DevServer gone;
        down.baseURL = gone.baseUrlText();
    }
    auto network = failure<TransportError>(service(down)->restoreSession());
    ASSERT_TRUE(network);
    EXPECT_EQ(network->kind(), TransportError::Kind::cannotConnect);
    EXPECT_EQ(stored(), session);

    // Spaces only: the address is rejected before there is anything to connect to, so the error is
    // an AuthenticationError and not a TransportError. The session stays in both cases.
    down.baseURL = QStringLiteral("   ");
    auto invalid = failure<AuthenticationError>(service(down)->restoreSession());
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->kind(), Kind::invalidBaseURL);
    EXPECT_EQ(stored(), session);
}

TEST_F(AuthenticationServiceTest, ConcurrentRestoresShareOneFlight)
{
    const AuthSession session = signedIn();
    server().expireAccessTokens(email());
    // Two clients on the same store, as the start-up restore and a stream's renewal.
    auto first = service()->restoreSession();
    // The two calls come from separate service objects, so the flight cannot belong to one
    // instance. Both have to be started before either is awaited; otherwise the second would find
    // the renewed session and begin a flight of its own.
    auto second = service()->restoreSession();
    const auto a = awaitTask(std::move(first));
    const auto b = awaitTask(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(a->accessToken, session.accessToken);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/me")), 1u);
    // Two separate flights would have sent the same refresh token twice.
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);
    EXPECT_EQ(stored(), a);

    // A caller that gives up is released at once; the flight goes on for the others.
    server().expireAccessTokens(email());
    // Slows the renewal, so that the flight is still under way when the first caller leaves it.
    server().scriptDelay(QStringLiteral("POST"), QStringLiteral("/v1/auth/refresh"), 300);
    CancelToken token;
    // The caller that gives up is the one that started the flight, the harder case: the flight
    // must not be tied to the token of whoever began it.
    auto impatient = service()->restoreSession(token);
    auto patient = service()->restoreSession();
    token.cancel();
    auto cancelled = failure<TransportError>(std::move(impatient));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancellation());
    const auto renewed = awaitTask(std::move(patient));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(stored(), renewed);
}

TEST_F(AuthenticationServiceTest, ARestoreNeverOverwritesANewerSession)
{
    signedIn();
    server().expireAccessTokens(email());
    server().scriptDelay(QStringLiteral("POST"), QStringLiteral("/v1/auth/refresh"), 300);
    auto restore = service()->restoreSession();
    // Once this request has arrived, the restore has already read the old session, so the login
    // below falls in the middle of it. Without the wait the restore might not have got that far.
    ASSERT_TRUE(spinUntil([&] { return requestCount(QStringLiteral("/v1/auth/me")) == 1; }));
    // Meanwhile the user signs in again.
    const AuthSession fresh = awaitTask(service()->login(email(), QStringLiteral("secret-pass-1"), std::nullopt));
    const auto restored = awaitTask(std::move(restore));
    // The restore returns the login's session and not the one it renewed, so it has to notice that
    // the store no longer holds what it started from.
    EXPECT_EQ(restored, fresh);
    EXPECT_EQ(stored(), fresh);

    // Signed out while a restore runs: it does not bring the session back.
    server().scriptDelay(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), 300);
    auto late = service()->restoreSession();
    // The sign-out finishes while the account request is still delayed. The session the restore
    // began with is then gone, which counts as signed out: nullopt, no error and nothing saved.
    awaitTask(service()->signOut());
    EXPECT_EQ(awaitTask(std::move(late)), std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(AuthenticationServiceTest, SignOutClearsFirstAndKeepsASignInMadeDuringTheLogout)
{
    const AuthSession session = signedIn();
    server().scriptHang(QStringLiteral("POST"), QStringLiteral("/v1/auth/logout"));
    auto signOut = service()->signOut();
    // The event loop has not turned since signOut() was called, so the store must be cleared
    // before the task's first wait.
    EXPECT_EQ(stored(), std::nullopt) << "cleared only after the logout";
    ASSERT_TRUE(spinUntil([&] { return requestCount(QStringLiteral("/v1/auth/logout")) == 1; }));
    const auto logout = server().requests(QStringLiteral("/v1/auth/logout"))[0];
    // The store is empty by now, so both tokens must have been taken from the session before it
    // was cleared.
    EXPECT_EQ(logout.header("Authorization"), QStringLiteral("Bearer ") + session.accessToken);
    EXPECT_EQ(logout.json(), (QJsonObject{{"refresh_token", session.refreshToken}}));

    const AuthSession fresh = awaitTask(service()->login(email(), QStringLiteral("secret-pass-1"), std::nullopt));
    scheduler.advance(std::chrono::seconds(15)); // the hanging logout times out
    awaitTask(std::move(signOut));
    // When the logout finally fails, the sign-out must not clear the store again, or this new
    // session would be lost.
    EXPECT_EQ(stored(), fresh);
}

TEST_F(AuthenticationServiceTest, SignOutNeverFails)
{
    awaitTask(service()->signOut()); // nothing stored: nothing sent
    EXPECT_TRUE(server().requests().empty());

    signedIn();
    RemoteAuthenticationConfiguration down = configuration();
    {
        DevServer gone;
        down.baseURL = gone.baseUrlText();
    }
    // The logout cannot be delivered, yet the task ends without throwing and the local session is
    // removed all the same.
    awaitTask(service(down)->signOut());
    EXPECT_EQ(stored(), std::nullopt);

    // Opening a file for writing creates the file but not its folder, so the folder comes first.
    QDir().mkpath(QFileInfo(store->filePath()).path());
    QFile unreadable(store->filePath());
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("garbage");
    // QFile buffers its writes; closing puts the text on disk before the sign-out looks at it.
    unreadable.close();
    awaitTask(service()->signOut());
    // Looks for the file itself and not at stored(): unreadable content has to be deleted, not
    // just taken for no session.
    EXPECT_FALSE(QFile::exists(store->filePath()));
}

TEST_F(AuthenticationServiceTest, ASilentBackendTimesOutAfterFifteenSeconds)
{
    server().scriptHang(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"));
    auto login = service()->login(uniqueEmail(), QStringLiteral("p"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return requestCount(QStringLiteral("/v1/auth/login")) == 1; }));
    // The limit is exact: 14 seconds leave the login pending, and one more, 14 + 1 = 15, ends it.
    scheduler.advance(std::chrono::seconds(14));
    EXPECT_FALSE(login.isReady());
    scheduler.advance(std::chrono::seconds(1));
    auto timedOut = failure<TransportError>(std::move(login));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->kind(), TransportError::Kind::timedOut);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(AuthenticationServiceTest, UnsafeHeaderValuesAreRefusedBeforeSending)
{
    RemoteAuthenticationConfiguration injected = configuration();
    // The CR LF would end the header line and turn the rest into a header of its own. The value is
    // refused as a whole, not trimmed, and the request never leaves the client.
    injected.installID = QStringLiteral("abc\r\nX-Admin: 1");
    auto error = failure<TransportError>(service(injected)->sendVerificationCode(uniqueEmail(), VerificationPurpose::register_));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::invalidRequest);
    EXPECT_TRUE(server().requests().empty());
}

} // namespace
