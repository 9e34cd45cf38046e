/*
 * Tests the account side of the view model: fault filing, the login check, backend checks,
 * bootstrap, sign-out and the event stream. A test starts the model, calls it or feeds it an
 * event, then resolves the pending request in the fake backend, which resumes the waiting code.
 * Results are read from the model's texts and flags, from the filed faults and from the stores on
 * disk. Two clocks are moved by hand: runLaterTurns() for work put off to a later turn, and the
 * scheduler for reconnect delays. startAnswered() begins with the start-up check already answered,
 * while start() leaves it to the test.
 */
#include "AccountTest.h"

#include "backend/RemoteAppService.h"
#include "storage/AuthSessionStore.h"
#include "storage/RememberedPasswordStore.h"

using Kind = TransportError::Kind;

namespace {

// --- Fault filing ---

TEST_F(AccountTest, AFaultIsFiledWithTheCurrentModeAndItsMetadata)
{
    // Stored before start() so that drama is the current mode when the faults are filed.
    AppPreferences preferences;
    preferences.mode = AppMode::drama;
    storePreferences(preferences);
    AppViewModel& model = start();
    // The catalogue entry brings its own category and severity; the call below spells them out.
    model.reportFault(FaultCatalog::answerStream(), {});
    model.reportFault(QStringLiteral("session-prepare"), QStringLiteral("初始化失败"), QStringLiteral("模式初始化过程中发生失败。"),
                      FaultReportSeverity::critical, {{QStringLiteral("mode"), QStringLiteral("pre")}});
    ASSERT_EQ(faults.filed.size(), 2u);
    EXPECT_EQ(faults.filed[0].category, QStringLiteral("answer-stream"));
    EXPECT_EQ(faults.filed[0].severity, FaultReportSeverity::error);
    EXPECT_EQ(faults.filed[0].currentMode, QStringLiteral("drama"));
    EXPECT_TRUE(faults.filed[0].metadata.isEmpty());
    EXPECT_EQ(faults.filed[1].severity, FaultReportSeverity::critical);
    // The caller's mode entry is kept apart from currentMode: this fault carries pre in its
    // metadata while the app is in drama.
    EXPECT_EQ(faults.filed[1].metadata.value(QStringLiteral("mode")), QStringLiteral("pre"));
}

// --- Login Turnstile ---

TEST_F(AccountTest, TurnstileDerivedValues)
{
    AppViewModel& model = start();
    // Nothing received yet.
    EXPECT_FALSE(model.shouldShowLoginTurnstileSection());
    // Without a policy from the backend nothing is demanded, so a sign-in is not held up by a
    // check the server never asked for.
    EXPECT_FALSE(model.requiresLoginTurnstileVerification());
    EXPECT_EQ(model.loginTurnstileWidgetURL(), std::nullopt);
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("当前无需额外安全验证"));

    model.applyRemoteAuthPolicy(turnstileConfig(true, false).authPolicy);
    EXPECT_TRUE(model.shouldShowLoginTurnstileSection());
    EXPECT_TRUE(model.requiresLoginTurnstileVerification());
    // The widget address is the current base URL with a fixed path appended, so it follows the
    // backend in use.
    EXPECT_EQ(model.loginTurnstileWidgetURL(), QUrl(model.currentBackendBaseURL() + QStringLiteral("/v1/auth/turnstile/widget")));
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("首次在当前设备登录前，需要先完成安全验证"));

    model.completeLoginTurnstileVerification(QStringLiteral(" \ttoken-1\n"));
    // Surrounding whitespace is trimmed before the token is stored: space, tab and newline around
    // token-1 are gone.
    EXPECT_EQ(model.state().account.pendingLoginTurnstileToken, QStringLiteral("token-1"));
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("安全验证已完成"));
    // The same required policy again keeps the passed check.
    model.applyRemoteAuthPolicy(turnstileConfig(true, false).authPolicy);
    EXPECT_EQ(model.state().account.pendingLoginTurnstileToken, QStringLiteral("token-1"));

    model.expireLoginTurnstileVerification(QStringLiteral("challenge failed"));
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("challenge failed"));
    // The token goes together with the verified state; if it stayed, a later sign-in could still
    // send it after the check had expired.
    EXPECT_FALSE(model.state().account.pendingLoginTurnstileToken);

    // Three spaces trim to nothing, which counts as a failed check with the default text instead
    // of storing an empty token.
    model.completeLoginTurnstileVerification(QStringLiteral("   "));
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::failed(QStringLiteral("安全验证失败，请重新验证")));

    // Trusted: whatever the client state; a trusted policy also drops the check.
    model.completeLoginTurnstileVerification(QStringLiteral("token-2"));
    model.applyRemoteAuthPolicy(turnstileConfig(true, true).authPolicy);
    EXPECT_EQ(model.loginTurnstileStatusText(), QStringLiteral("当前设备已验证"));
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::idle());
    EXPECT_FALSE(model.state().account.pendingLoginTurnstileToken);

    // Disabled but flagged required: the passed check stays, yet nothing is required.
    RemoteAuthPolicy disabled = turnstileConfig(true, false).authPolicy;
    // Only the enabled switch differs from the policy applied first, so this shows that the
    // requirement needs both switches.
    disabled.loginTurnstileEnabled = false;
    model.completeLoginTurnstileVerification(QStringLiteral("token-3"));
    model.applyRemoteAuthPolicy(disabled);
    EXPECT_EQ(model.state().account.pendingLoginTurnstileToken, QStringLiteral("token-3"));
    EXPECT_FALSE(model.requiresLoginTurnstileVerification());
    // Reset is the way back to idle without an error text, unlike expiring, which records a
    // reason.
    model.resetLoginTurnstileVerification();
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::idle());
}

// Whether the check expires is decided by the text of the rejection. A wrong password leaves the
// verified state alone, so the user need not repeat the check for a typing mistake.
TEST_F(AccountTest, ARejectionMentioningTheCheckExpiresIt)
{
    AppViewModel& model = start();
    model.completeLoginTurnstileVerification(QStringLiteral("token"));
    model.handleLoginTurnstileFailureIfNeeded(AuthenticationError::requestFailed(QStringLiteral("邮箱或密码错误")));
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::verified());
    // The message is a JSON body. Its detail text is taken out and becomes the failure reason, so
    // the user sees the sentence and not the braces.
    model.handleLoginTurnstileFailureIfNeeded(AuthenticationError::requestFailed(QStringLiteral(R"({"detail":"请先完成安全验证"})")));
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::failed(QStringLiteral("请先完成安全验证")));
    EXPECT_FALSE(model.state().account.pendingLoginTurnstileToken);
}

// --- Backend connection check ---

struct CheckCase {
    const char* name;
    // Ends up in the fault's metadata under source, which tells the filed failures of different
    // callers apart.
    QString source;
    // Whether the check raises the auth busy flag while it runs.
    bool busy;
    // Decides only whether a failure sets an alert; the fault is filed either way.
    bool alerts;
};

// Runs each test below once for every caller of the check, so that the flags can change nothing
// but the busy state and the alert.
class ConnectionCheckTest : public AccountTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    // Returns the task without awaiting it. A QCoro task starts running at once and goes on when
    // its Task object is dropped, so the tests can call this, look at the state during the request
    // and then answer it.
    QCoro::Task<> check(AppViewModel& model)
    {
        const CheckCase& c = GetParam();
        return model.refreshRemoteServerConnection(c.source, c.busy, c.alerts);
    }
};

TEST_P(ConnectionCheckTest, BackendUp)
{
    const CheckCase& c = GetParam();
    // The failed start-up check leaves an alert behind, which gives the new check something to
    // clear.
    AppViewModel& model = startAnswered(Outcome<RemoteAppConfig>::failure(network()));
    ASSERT_TRUE(model.authAlert());
    // Drops the fault filed by the start-up failure, so the empty list at the end speaks for the
    // second check alone.
    faults.filed.clear();

    check(model);
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::checking);
    EXPECT_FALSE(model.authAlert()); // cleared when the check starts
    EXPECT_EQ(model.isAuthLoading(), c.busy);
    EXPECT_EQ(model.authStatusText(), QStringLiteral("正在检查正式服务端状态"));
    answerCheck(Outcome<RemoteAppConfig>::success(turnstileConfig(true, false)));
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::reachable);
    EXPECT_TRUE(model.backendConnectionCheckedAt());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("已连接正式服务端，可直接登录或注册"));
    // The policy in the reply takes effect as part of the check; no separate call applies it.
    EXPECT_TRUE(model.requiresLoginTurnstileVerification());
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_TRUE(faults.filed.empty());
}

TEST_P(ConnectionCheckTest, BackendRefuses)
{
    const CheckCase& c = GetParam();
    AppViewModel& model = startAnswered();
    // Set beforehand so that a failed check which wiped the policy would be noticed below.
    model.applyRemoteAuthPolicy(turnstileConfig(true, false).authPolicy);
    faults.filed.clear();

    check(model);
    answerCheck(Outcome<RemoteAppConfig>::failure(network(Kind::cannotConnect)));
    const QString text = QStringLiteral("无法连接到服务端，请检查当前网络、域名解析或服务端状态");
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::unreachable);
    EXPECT_EQ(model.authStatusText(), QStringLiteral("正式服务端暂时不可用"));
    EXPECT_EQ(model.authAlert().has_value(), c.alerts);
    // The alert is an optional that stays empty for silent callers, so it may be read only inside
    // this branch.
    if (c.alerts) {
        EXPECT_EQ(model.authAlert()->title, QStringLiteral("服务器连接失败"));
        EXPECT_EQ(model.authAlert()->message, QStringLiteral("当前无法连接 Quillorbit 服务。\n") + text);
        EXPECT_TRUE(model.authAlert()->allowsRetry);
    }
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_TRUE(model.requiresLoginTurnstileVerification()); // policies stay as they were
    // One fault for silent callers too: not alerting the user does not mean not recording the
    // failure.
    ASSERT_EQ(faults.filed.size(), 1u);
    EXPECT_EQ(faults.filed[0].title, QStringLiteral("服务端连接失败"));
    EXPECT_EQ(faults.filed[0].severity, FaultReportSeverity::critical);
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("source")), c.source);
    EXPECT_EQ(faults.filed[0].metadata.value(QStringLiteral("message")), text);
}

TEST_P(ConnectionCheckTest, InvalidBaseURL)
{
    const CheckCase& c = GetParam();
    // Uses start() and runs no later turns, so the only check that has happened is the one called
    // next.
    AppViewModel& model = start([](Services& services) { services.identity.backendBaseURL = QStringLiteral("not a url"); });
    check(model);
    // The address is rejected before anything is sent. With no reply to wait for, the final state
    // is already there when check() returns.
    EXPECT_TRUE(backend.publicConfigs.empty());
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::unreachable);
    EXPECT_EQ(model.authStatusText(), QStringLiteral("正式服务端地址配置异常"));
    EXPECT_EQ(model.authAlert().has_value(), c.alerts);
    if (c.alerts) {
        EXPECT_EQ(model.authAlert()->title, QStringLiteral("服务器配置异常"));
        // Unlike a refused connection, a bad address offers no retry.
        EXPECT_FALSE(model.authAlert()->allowsRetry);
    }
    EXPECT_FALSE(model.isAuthLoading());
    ASSERT_EQ(faults.filed.size(), 1u);
    EXPECT_EQ(faults.filed[0].title, QStringLiteral("服务端地址配置异常"));
    // Compares the whole map, so an extra entry would fail. There is no message here, as no
    // transport error exists to describe.
    EXPECT_EQ(faults.filed[0].metadata, (QMap<QString, QString>{{QStringLiteral("source"), c.source}}));
}

// Busy and alerting are separate choices: the start-up check alerts without being busy, and the
// last two callers do neither. The last column also drives the branches in the failure tests.
INSTANTIATE_TEST_SUITE_P(Sources, ConnectionCheckTest,
                         ::testing::Values(CheckCase{"startup", QStringLiteral("startup"), false, true},
                                           CheckCase{"authSubmit", QStringLiteral("auth-submit"), true, true},
                                           CheckCase{"alertRetry", QStringLiteral("alert-retry"), true, true},
                                           CheckCase{"turnstileRetry", QStringLiteral("turnstile-retry"), false, false},
                                           CheckCase{"signOut", QStringLiteral("sign-out"), false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountTest, ReachabilityIsAskedOnlyWhenNotKnown)
{
    AppViewModel& model = startAnswered();
    bool answer = false;
    // The lambda takes its data as parameters and captures nothing. The closure is a temporary
    // that is gone after this statement, while parameters live in the coroutine frame, so captures
    // would dangle once the coroutine resumes. Both locals it points to must outlive the reply.
    [](AppViewModel& m, bool* out) -> QCoro::Task<> { *out = co_await m.ensureRemoteServerReachableForAuthentication(); }(model, &answer);
    EXPECT_TRUE(answer);
    // Still only the start-up request: a backend already known as reachable is answered from the
    // state.
    EXPECT_EQ(backend.publicConfigs.size(), 1u);

    model.setBackendConnectionState(BackendConnectionState::unreachable);
    // answer is still true from the first round, so the false below can only come from this call.
    [](AppViewModel& m, bool* out) -> QCoro::Task<> { *out = co_await m.ensureRemoteServerReachableForAuthentication(); }(model, &answer);
    ASSERT_EQ(backend.publicConfigs.size(), 2u);
    EXPECT_TRUE(model.isAuthLoading());
    answerCheck(Outcome<RemoteAppConfig>::failure(network(Kind::timedOut)));
    EXPECT_FALSE(answer);
    EXPECT_TRUE(model.authAlert());
}

TEST_F(AccountTest, ACheckFindingARequiredUpdate)
{
    RemoteAppConfig required = config();
    // The app runs build 3 and the minimum is 40, so 3 < 40 makes the update required. The latest
    // build of 50 alone would not force it.
    required.updatePolicy.latestBuild = 50;
    required.updatePolicy.minimumRequiredBuild = 40;
    AppViewModel& model = startAnswered(Outcome<RemoteAppConfig>::success(required), [](Services& services) {
        services.identity.appVersion = QStringLiteral("dev");
        services.identity.appBuild = QStringLiteral("3");
    });
    EXPECT_TRUE(model.requiredUpdatePrompt());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("当前版本需要更新"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请更新后继续使用"));
}

// Only the newest-started check writes what it found, and only the flow that
// raised the busy flag lowers it.
TEST_F(AccountTest, OverlappingChecksLeaveTheNewestResult)
{
    AppViewModel& model = start();
    runLaterTurns(); // the start-up check is in flight
    ASSERT_EQ(backend.publicConfigs.size(), 1u);
    // Keeps a handle on the first request, so that it can be answered after the second one.
    auto startupCheck = backend.publicConfigs[0];
    bool reachable = false;
    // The connection state is not known yet while the first check is pending, so this starts a
    // check of its own instead of joining the other.
    [](AppViewModel& m, bool* out) -> QCoro::Task<> { *out = co_await m.ensureRemoteServerReachableForAuthentication(); }(model, &reachable);
    ASSERT_EQ(backend.publicConfigs.size(), 2u);
    backend.publicConfigs[1].resolve(Outcome<RemoteAppConfig>::success(turnstileConfig(true, false)));
    EXPECT_TRUE(reachable);

    // The older start-up check fails late: it changes nothing the newer one set.
    faults.filed.clear();
    // Out of order on purpose. If the older check still wrote its result, the reachable state
    // would turn into a failure with an alert and a fault.
    startupCheck.resolve(Outcome<RemoteAppConfig>::failure(network()));
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::reachable);
    EXPECT_FALSE(model.authAlert());
    EXPECT_TRUE(model.requiresLoginTurnstileVerification());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("已连接正式服务端，可直接登录或注册"));
    EXPECT_TRUE(faults.filed.empty());
}

TEST_F(AccountTest, TheStartUpRoadDoesNotClearASignInSubmittedMeanwhile)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("me@example.com");
    storePreferences(preferences);
    AppViewModel& model = start();
    runLaterTurns();
    model.setPassword(QStringLiteral("secret"));
    // Set by hand so that the sign-in goes straight to its login request instead of starting a
    // check first.
    model.setBackendConnectionState(BackendConnectionState::reachable);
    model.loginLocalAccount();
    ASSERT_EQ(backend.logins.size(), 1u);
    EXPECT_TRUE(model.isAuthLoading());

    // This ends the start-up road while the login is pending. Lowering the shared busy flag here
    // would make the form look idle in the middle of a sign-in.
    answerCheck(Outcome<RemoteAppConfig>::success(config())); // the start-up check ends
    runLaterTurns();
    EXPECT_TRUE(model.isAuthLoading());
    EXPECT_FALSE(model.isAutoRestoringSession());

    // The flag falls with the login's own reply, and without a further turn.
    backend.logins[0].result.resolve(Outcome<AuthSession>::failure(AuthenticationError::requestFailed(QStringLiteral("邮箱或密码错误"))));
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_EQ(model.errorText(), QStringLiteral("登录失败：邮箱或密码错误"));
}

// --- Bootstrap, silent refresh and sign-out ---

TEST_F(AccountTest, BootstrapWhileSignedOutSendsNothing)
{
    // The start-up check is answered but no session was applied, so there is no account to fetch
    // anything for.
    AppViewModel& model = startAnswered();
    model.hydrateRemoteBootstrapIfNeeded();
    EXPECT_TRUE(backend.bootstraps.empty());
}

TEST_F(AccountTest, BootstrapAppliesTheAccountAndPolicies)
{
    AppViewModel& model = startAnswered();
    signedIn(QStringLiteral("me@example.com"));
    // Starts from unreachable, so that the reachable state below must come from the bootstrap
    // reply.
    model.setBackendConnectionState(BackendConnectionState::unreachable);
    model.hydrateRemoteBootstrapIfNeeded();
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("Me@Example.com"), turnstileConfig(true, false))));
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::reachable);
    EXPECT_EQ(model.preferences().email, QStringLiteral("Me@Example.com"));
    // The server's spelling of the address replaces the local one, in memory and on disk, even
    // where only the case differs.
    EXPECT_EQ(storedPreferences().email, QStringLiteral("Me@Example.com"));
    EXPECT_TRUE(model.requiresLoginTurnstileVerification());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录成功，业务 API 已连通"));
}

TEST_F(AccountTest, BootstrapRevokedElsewhereSignsOutWhateverTheFlags)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // A silent refresh normally shows nothing. A revoked session is the exception, since the user
    // has to sign in again.
    model.refreshRemoteAccountStatusSilently(QStringLiteral("app-active"));
    answerBootstrap(Outcome<RemoteAppBootstrap>::failure(AuthenticationError::sessionRevoked()));
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录已失效"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请重新登录"));
    EXPECT_EQ(model.errorText(), QStringLiteral("当前登录会话已失效，请重新登录"));
    // Being revoked is an expected outcome, not a malfunction, so no fault is filed.
    EXPECT_EQ(filedCount(QStringLiteral("app-bootstrap")), 0u);
    // The in-flight mark must also fall on the path that signs out, or it would outlast the
    // request it stands for.
    EXPECT_FALSE(model.state().account.isRemoteBootstrapRefreshInFlight);
}

TEST_F(AccountTest, BootstrapFailuresShownOnlyWhenAsked)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // Both flags are switched together in this test: true shows the error and files a fault, false
    // does neither.
    model.hydrateRemoteBootstrapIfNeeded(QStringLiteral("interactive"), true, true);
    answerBootstrap(Outcome<RemoteAppBootstrap>::failure(network(Kind::timedOut)));
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.errorText(), QStringLiteral("服务端登录成功，但业务 API 拉取失败：连接超时，请确认服务端当前可用"));
    ASSERT_EQ(filedCount(QStringLiteral("app-bootstrap")), 1u);
    // The user reads a text chosen by the error's kind, here a timeout, while the fault keeps the
    // raw transport text.
    EXPECT_EQ(faults.filed.back().metadata.value(QStringLiteral("error")), QStringLiteral("Connection refused"));

    // Cleared so that an error from the silent call cannot be confused with the one above.
    model.setErrorText(std::nullopt);
    model.hydrateRemoteBootstrapIfNeeded(QStringLiteral("app-active"), false, false);
    answerBootstrap(Outcome<RemoteAppBootstrap>::failure(AuthenticationError::requestFailed(QStringLiteral("HTTP 500"))));
    EXPECT_FALSE(model.errorText());
    EXPECT_EQ(filedCount(QStringLiteral("app-bootstrap")), 1u);

    // A cancelled request is neither shown nor filed.
    model.hydrateRemoteBootstrapIfNeeded(QStringLiteral("interactive"), true, true);
    // Both flags are on here, so it is the cancelled kind alone that keeps this quiet.
    answerBootstrap(Outcome<RemoteAppBootstrap>::failure(network(Kind::cancelled)));
    EXPECT_FALSE(model.errorText());
    EXPECT_EQ(filedCount(QStringLiteral("app-bootstrap")), 1u);
}

TEST_F(AccountTest, ALateBootstrapOfASignedOutAccountIsDropped)
{
    AppViewModel& model = startAnswered();
    signedIn(QStringLiteral("old@example.com"));
    model.refreshRemoteAccountStatusSilently(QStringLiteral("app-active"));
    // The handle has to be taken before signOut(), because the reply arrives only after the
    // account is gone.
    auto late = FakeBackend::pending(backend.bootstraps);
    model.signOut();
    model.updatePreferences([](AppPreferences& p) { p.email = QStringLiteral("new@example.com"); });

    // Applying this reply would write the old address over the new one, in memory and in the
    // stored preferences.
    late.resolve(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("old@example.com"))));
    EXPECT_EQ(model.preferences().email, QStringLiteral("new@example.com"));
    EXPECT_EQ(storedPreferences().email, QStringLiteral("new@example.com"));
    // The late reply must not pass for an answer to the check that signing out started.
    EXPECT_NE(model.backendConnectionState(), BackendConnectionState::reachable);
}

TEST_F(AccountTest, SignOutEndsTheSessionAndChecksTheBackendSilently)
{
    AppPreferences preferences;
    preferences.rememberPassword = true;
    storePreferences(preferences);
    AppViewModel& model = startAnswered();
    // Applying the session comes first; the password and session files are then written, so both
    // exist when signOut() runs.
    signedIn(QStringLiteral("me@example.com"));
    RememberedPasswordStore(paths()).save(QStringLiteral("remembered"), QStringLiteral("me@example.com"));
    AuthSessionStore(paths()).save(session(QStringLiteral("me@example.com")));
    model.completeLoginTurnstileVerification(QStringLiteral("token"));
    model.setShowsPermissionSheet(true);
    // The stream was opened by applying the session; its cancellation is tested below.
    ASSERT_EQ(backend.streams.size(), 1u);
    const size_t checksBefore = backend.publicConfigs.size();

    model.signOut();
    EXPECT_EQ(backend.signOuts, 1);
    EXPECT_TRUE(backend.streams[0]->cancelled());
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_FALSE(AuthSessionStore(paths()).load());
    // The password field is filled again from the remembered one, so signing out does not make the
    // user type it.
    EXPECT_EQ(model.password(), QStringLiteral("remembered"));
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::idle());
    EXPECT_FALSE(model.showsPermissionSheet());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请重新登录"));
    EXPECT_FALSE(model.errorText());
    // The state and the text change at once, although the request itself goes out only on a later
    // turn. This text is sign-out's own and differs from the one a running check writes.
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::checking);
    EXPECT_EQ(model.authStatusText(), QStringLiteral("正在检查正式服务端…"));

    runLaterTurns();
    // Compared with the count taken before, so earlier checks do not matter and exactly one new
    // request is proven.
    ASSERT_EQ(backend.publicConfigs.size(), checksBefore + 1);
    answerCheck(Outcome<RemoteAppConfig>::failure(network()));
    EXPECT_FALSE(model.authAlert()); // silent
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_EQ(faults.filed.back().metadata.value(QStringLiteral("source")), QStringLiteral("sign-out"));
}

// --- Account event stream ---

TEST_F(AccountTest, ReconnectsWithAGrowingDelayAndARefreshBeforeEach)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // Seconds. The delay doubles from one failure to the next and stops at 15: 1, 2, 4, 8, then 15
    // where doubling would give 16.
    const int expectedWaits[] = {1, 2, 4, 8, 15, 15};
    for (int wait : expectedWaits) {
        ASSERT_FALSE(backend.streams.empty());
        const size_t streams = backend.streams.size();
        const size_t refreshes = backend.bootstraps.size();
        backend.streams.back()->result.resolve(Outcome<Done>::failure(network()));
        EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::unreachable);

        // Stops one millisecond short to pin the delay from both sides. For a wait of 4, nothing
        // happens at 3999 ms and the refresh goes out at 4000 ms.
        scheduler->advance(std::chrono::milliseconds(wait * 1000 - 1));
        EXPECT_EQ(backend.bootstraps.size(), refreshes) << "wait " << wait;
        scheduler->advance(std::chrono::milliseconds(1));
        ASSERT_EQ(backend.bootstraps.size(), refreshes + 1) << "wait " << wait;
        EXPECT_EQ(backend.streams.size(), streams); // the refresh comes first
        // The refresh fails as well, yet the stream is opened again. It must not count as a second
        // failure, or the delays would grow faster than the table says.
        answerBootstrap(Outcome<RemoteAppBootstrap>::failure(network()));
        EXPECT_EQ(backend.streams.size(), streams + 1);
    }
    // Losing the network, however often, does not end the session.
    EXPECT_TRUE(model.isSignedIn());
}

TEST_F(AccountTest, ACleanEndReconnectsAfterOneSecondEveryTime)
{
    AppViewModel& model = startAnswered();
    signedIn();
    for (int round = 0; round < 3; ++round) {
        const size_t streams = backend.streams.size();
        // The stream ended without an error, so the delay does not grow and each round waits 1000
        // ms.
        backend.streams.back()->result.resolve(Outcome<Done>::success({}));
        scheduler->advance(std::chrono::milliseconds(999));
        EXPECT_EQ(backend.streams.size(), streams);
        scheduler->advance(std::chrono::milliseconds(1));
        answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("me@example.com"))));
        ASSERT_EQ(backend.streams.size(), streams + 1);
    }
    // After a clean end the next failure waits 2 s.
    const size_t refreshes = backend.bootstraps.size();
    // The clean rounds still leave a mark: a first failure waits 1 s in the test above but 2 s
    // here, which the 1999 + 1 ms below confirm. A plain runtime_error is retried like a network
    // failure.
    backend.streams.back()->result.resolve(Outcome<Done>::failure(std::runtime_error("stream decoding failed")));
    scheduler->advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(backend.bootstraps.size(), refreshes);
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(backend.bootstraps.size(), refreshes + 1);
    EXPECT_TRUE(model.isSignedIn());
}

struct RevocationCase {
    const char* name;
    QString type;
    // Empty when the event names no reason, which selects the general text.
    std::optional<QString> reason;
    QString authStatus;
    QString error;
};

// One run for each event that must end the session. The body is shared because only the texts
// differ between the rows.
class EventReactionTest : public AccountTest, public ::testing::WithParamInterface<RevocationCase> {};

TEST_P(EventReactionTest, EndsTheSession)
{
    const RevocationCase& c = GetParam();
    AppViewModel& model = startAnswered();
    signedIn();
    // Starts from unreachable: an event can only arrive over a working connection, so receiving
    // one must set the state to reachable even when it ends the session.
    model.setBackendConnectionState(BackendConnectionState::unreachable);
    RemoteAppEventEnvelope event;
    event.type = c.type;
    event.reason = c.reason;
    // Holds its own handle, because handling the event cancels this stream and the test still asks
    // it afterwards.
    auto stream = backend.streams.back();
    stream->onEvent(event);
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::reachable);
    EXPECT_EQ(model.authStatusText(), c.authStatus);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请重新登录"));
    EXPECT_EQ(model.errorText(), c.error);
    EXPECT_TRUE(stream->cancelled());
    // Well beyond the longest reconnect delay of 15 s, so a loop still waiting would show up here.
    scheduler->advance(std::chrono::seconds(60));
    EXPECT_EQ(backend.streams.size(), 1u); // no reconnect
    EXPECT_TRUE(backend.bootstraps.empty());
}

// For session_revoked the reason picks only the error text and the status stays the same.
// account_deleted needs no reason and has a status of its own.
INSTANTIATE_TEST_SUITE_P(
    Events, EventReactionTest,
    ::testing::Values(
        RevocationCase{"singleDevice", QStringLiteral("session_revoked"), QStringLiteral("single_device_policy"),
                       QStringLiteral("服务端登录已失效"), QStringLiteral("当前账号已在另一台设备登录，请重新登录")},
        RevocationCase{"passwordReset", QStringLiteral("session_revoked"), QStringLiteral("password_reset"),
                       QStringLiteral("服务端登录已失效"), QStringLiteral("密码已被重置，请重新登录")},
        RevocationCase{"adminRevoked", QStringLiteral("session_revoked"), QStringLiteral("admin_revoked"),
                       QStringLiteral("服务端登录已失效"), QStringLiteral("当前登录会话已被后台强制下线")},
        RevocationCase{"noReason", QStringLiteral("session_revoked"), std::nullopt, QStringLiteral("服务端登录已失效"),
                       QStringLiteral("当前登录会话已失效，请重新登录")},
        RevocationCase{"deleted", QStringLiteral("account_deleted"), std::nullopt, QStringLiteral("账号已被删除"),
                       QStringLiteral("当前账号已被后台删除")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountTest, OtherEventsOnlyMarkTheBackendReachable)
{
    AppViewModel& model = startAnswered();
    signedIn();
    model.setBackendConnectionState(BackendConnectionState::unreachable);
    RemoteAppEventEnvelope event;
    // An unknown type is tolerated: it proves the connection works but causes neither a sign-out
    // nor a refresh.
    event.type = QStringLiteral("something_else");
    backend.streams.back()->onEvent(event);
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::reachable);
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_TRUE(backend.bootstraps.empty());

    event.type = QStringLiteral("account_status_updated");
    backend.streams.back()->onEvent(event);
    // This type carries no account data in the test; it makes the model fetch the bootstrap, and
    // the new address comes from that reply.
    ASSERT_EQ(backend.bootstraps.size(), 1u);
    // A marker text. A refresh caused by an event must leave the status alone, whereas a direct
    // bootstrap call writes one.
    model.setAuthStatusText(QStringLiteral("kept"));
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("renamed@example.com"))));
    EXPECT_EQ(model.preferences().email, QStringLiteral("renamed@example.com"));
    EXPECT_EQ(model.authStatusText(), QStringLiteral("kept"));
}

TEST_F(AccountTest, SignOutWhileTheLoopWaitsEndsIt)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // The failure puts the loop into its one-second wait, so the sign-out finds it with no open
    // stream to cancel.
    backend.streams.back()->result.resolve(Outcome<Done>::failure(network()));
    model.signOut();
    runLaterTurns();
    scheduler->advance(std::chrono::seconds(30));
    // If the wait survived the sign-out, a refresh for the former account would go out after one
    // second.
    EXPECT_TRUE(backend.bootstraps.empty());
    EXPECT_EQ(backend.streams.size(), 1u);
}

TEST_F(AccountTest, StartingTheStreamTwiceLeavesOneLoop)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // signedIn() has already started a loop; this call replaces it instead of adding to it.
    model.startAppEventStreamIfNeeded();
    runLaterTurns();
    ASSERT_EQ(backend.streams.size(), 2u);
    // The first stream must be cancelled, or both loops would handle each event and reconnect on
    // their own.
    EXPECT_TRUE(backend.streams[0]->cancelled());
    EXPECT_FALSE(backend.streams[1]->cancelled());
    // Time for the cancelled loop to come back if it took its cancellation for a failure to retry.
    scheduler->advance(std::chrono::seconds(30));
    EXPECT_EQ(backend.streams.size(), 2u);
}

TEST_F(AccountTest, StreamAuthenticationFailures)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // The stream's own refusal after its one refresh: retried like any failure.
    backend.streams.back()->result.resolve(Outcome<Done>::failure(RemoteAppTransportError::unauthorized(QStringLiteral("x"))));
    // The type of the error decides, not the word unauthorized: this one is a transport error,
    // while the AuthenticationError at the end signs the user out.
    EXPECT_TRUE(model.isSignedIn());
    scheduler->advance(std::chrono::seconds(1));
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("me@example.com"))));
    ASSERT_EQ(backend.streams.size(), 2u);
    // A request failure does not end the session; an expired one does.
    backend.streams.back()->result.resolve(Outcome<Done>::failure(AuthenticationError::requestFailed(QStringLiteral("HTTP 500"))));
    EXPECT_TRUE(model.isSignedIn());
    // The delay is now 2 s, so the successful refresh and the new stream in between did not set it
    // back to 1 s.
    scheduler->advance(std::chrono::seconds(2));
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("me@example.com"))));
    ASSERT_EQ(backend.streams.size(), 3u);
    backend.streams.back()->result.resolve(Outcome<Done>::failure(AuthenticationError::unauthorized()));
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.errorText(), QStringLiteral("登录状态已失效，请重新登录"));
}

// A revoked token's late 401 (from the old account's refresh) must not sign
// out the session that replaced it.
TEST_F(AccountTest, ALateRefusalOfAnEarlierAccountLeavesTheNewSession)
{
    // The second signedIn() replaces the account directly, with no sign-out between, while the
    // first account's refresh is still pending.
    AppViewModel& model = startAnswered();
    signedIn(QStringLiteral("old@example.com"));
    model.refreshRemoteAccountStatusSilently(QStringLiteral("app-active"));
    auto oldRefresh = FakeBackend::pending(backend.bootstraps);
    signedIn(QStringLiteral("new@example.com"));

    // The same error signs out in the earlier test. Here it belongs to a session that is no longer
    // the current one, so a reply must be matched to the session it was asked for.
    oldRefresh.resolve(Outcome<RemoteAppBootstrap>::failure(AuthenticationError::sessionRevoked()));
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.preferences().email, QStringLiteral("new@example.com"));
    EXPECT_FALSE(model.errorText());
    // The last stream is the new account's, which has to keep running.
    EXPECT_FALSE(backend.streams.back()->cancelled());
}

// --- Applying a session ---

TEST_F(AccountTest, ApplyingASessionLoadsTheNewAccount)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("old@example.com");
    storePreferences(preferences);
    // Prepared for the account that signs in later, not for the one in the stored preferences.
    storePreparedSessions({preparedSession(AppMode::pre, QStringLiteral("new@example.com"))});
    AppViewModel& model = startAnswered();
    // Idle because the stored address is the old one, so the other account's prepared material is
    // not offered.
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);

    // Written in another case than the prepared session's address. That it still counts as
    // reusable shows the comparison ignores case, while the preferences keep the spelling given
    // here.
    signedIn(QStringLiteral("New@Example.com"));
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.preferences().email, QStringLiteral("New@Example.com"));
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::reusable);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请选择模式"));
    // Applying a session also flushes the fault reports, once.
    EXPECT_EQ(faults.flushes, 1);
    EXPECT_EQ(backend.streams.size(), 1u);
}

} // namespace

namespace {
// The stream would never end by itself; nothing else may hold it open.
TEST_F(AccountTest, TheStreamEndsWithTheViewModel)
{
    startAnswered();
    signedIn();
    ASSERT_EQ(backend.streams.size(), 1u);
    // A handle of the test's own, needed because the model that opened the stream is destroyed
    // next.
    auto stream = backend.streams[0];
    vm.reset();
    EXPECT_TRUE(stream->cancelled());
    // The scheduler outlives the model. A wait left behind would resume now and touch a destroyed
    // object or open another stream.
    scheduler->advance(std::chrono::seconds(30));
    EXPECT_EQ(backend.streams.size(), 1u);
}
} // namespace

namespace {
// A forced sign-out ends what ran for the account, as the user's own does.
TEST_F(AccountTest, AForcedSignOutCancelsRunningPreparation)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // Restarting the slots yields live tokens without any real work behind them, so the test can
    // watch for cancellation alone.
    const CancelToken preparation = model.state().preparationTasks.preparationTask.restart();
    const CancelToken import = model.state().preparationTasks.interviewMaterialProcessingTask.restart();
    RemoteAppEventEnvelope event;
    event.type = QStringLiteral("account_deleted");
    backend.streams.back()->onEvent(event);
    EXPECT_FALSE(model.isSignedIn());
    // Left running, the preparation could finish later and store results for an account that is no
    // longer signed in.
    EXPECT_TRUE(preparation.isCancelled());
    EXPECT_TRUE(import.isCancelled());
}
} // namespace

namespace {
TEST_F(AccountTest, ACheckWhileSignedInLeavesTheSignInStatus)
{
    AppViewModel& model = startAnswered();
    signedIn();
    // The same call rewrites the status when signed out. With a session it must not, either while
    // checking or after the reply, because the line then describes the sign-in.
    model.refreshRemoteServerConnection(QStringLiteral("alert-retry"), true, true);
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录成功"));
    answerCheck(Outcome<RemoteAppConfig>::success(config()));
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录成功"));
    // The check still does its job: the connection state is updated although the text is not.
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::reachable);
}
} // namespace
