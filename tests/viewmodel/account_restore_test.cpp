/*
 * Drives start-up of the view model with automatic sign-in and checks which texts, flags and files
 * it leaves. Preferences and session files must be written before start(), because the busy flags
 * already depend on them when it returns. From there one request leads to the next: the start-up
 * check is answered, a restore may follow, then a bootstrap. The fake backend holds requests
 * pending until a test resolves them, so the state between two steps can be examined. A last
 * runLaterTurns() lets the busy flags fall.
 */
#include "AccountTest.h"

#include "storage/AuthSessionStore.h"
#include "storage/RememberedPasswordStore.h"

#include <QFile>

using Kind = TransportError::Kind;

namespace {

// One start: automatic sign-in × stored session × backend × update × how the
// restore's two requests answer → what the user sees; both busy flags end false.
struct RestoreCase {
    // nothing is a successful reply with an empty value; the four names after it are failures.
    enum class Answer { none, ok, nothing, network, replaced, unauthorized, requestFailed };
    // Also becomes the test's name suffix, so it must be unique and hold only characters
    // GoogleTest accepts there.
    const char* name;
    bool autoLogin;
    bool stored;
    bool backendUp;
    bool updateRequired;
    Answer restore;        // none: no restore request expected
    Answer bootstrap;      // none: no bootstrap request expected
    bool signedIn;
    QString authStatus;
    std::optional<QString> error;
    // Compared only when stored is true, so the value in the nothingStored row has no effect.
    bool sessionKept;
    BackendConnectionState connection;
};

using A = RestoreCase::Answer;
// Must match the model's wording for a cannotConnect failure; the bootstrapNetworkFailure row puts
// the automatic sign-in prefix in front of it.
const QString kUnreachable = QStringLiteral("无法连接到服务端，请检查当前网络、域名解析或服务端状态");

// Serves both requests: T is an optional session for the restore and a RemoteAppBootstrap for the
// bootstrap. The value is used only for ok, and T must be default-constructible for nothing.
template <class T>
Outcome<T> outcome(A kind, T value)
{
    switch (kind) {
    case A::ok:
        return Outcome<T>::success(std::move(value));
    // For the restore, T{} is an empty optional: the request worked but found no session.
    case A::nothing:
        return Outcome<T>::success(T{});
    case A::network:
        return Outcome<T>::failure(TransportError(Kind::cannotConnect, QStringLiteral("refused")));
    case A::replaced:
        return Outcome<T>::failure(AuthenticationError::sessionReplaced());
    case A::unauthorized:
        return Outcome<T>::failure(AuthenticationError::unauthorized());
    case A::requestFailed:
    // The test checks for none before calling, so this label only completes the switch.
    case A::none:
        break;
    }
    return Outcome<T>::failure(AuthenticationError::requestFailed(QStringLiteral("HTTP 500")));
}

class RestoreMatrixTest : public AccountTest, public ::testing::WithParamInterface<RestoreCase> {};

// Replays one row from stored files to the final state. The later checks hold for every row, so a
// new start-up situation needs a new row rather than a new test.
TEST_P(RestoreMatrixTest, EndsWithBothFlagsDown)
{
    const RestoreCase& c = GetParam();
    AppPreferences preferences;
    preferences.autoLogin = c.autoLogin;
    preferences.email = QStringLiteral("me@example.com");
    storePreferences(preferences);
    if (c.stored)
        storeValidSession();
    // Pins the running version at 1.0.0, so a minimum of 2.0.0 further down means that an update
    // is required.
    AppViewModel& model = start([](Services& services) {
        services.identity.appVersion = QStringLiteral("1.0.0");
    });
    // The flags rise only if both conditions hold. In the nothingStored row they stay down from
    // the start, although a restore request is still sent later.
    const bool planned = c.autoLogin && c.stored;
    EXPECT_EQ(model.isAuthLoading(), planned);
    EXPECT_EQ(model.isAutoRestoringSession(), planned);

    runLaterTurns();
    RemoteAppConfig found = config();
    if (c.updateRequired)
        found.updatePolicy.minimumRequiredVersion = QStringLiteral("2.0.0");
    // A failed check or a required update ends the road here: those rows expect no restore
    // request, and the stored session stays on disk.
    answerCheck(c.backendUp ? Outcome<RemoteAppConfig>::success(found) : Outcome<RemoteAppConfig>::failure(network()));

    // Fatal on a mismatch, because the next step indexes the list and would read past its end if
    // the request had not been sent.
    ASSERT_EQ(backend.restores.size(), c.restore == A::none ? 0u : 1u);
    if (c.restore != A::none)
        backend.restores[0].resolve(outcome<std::optional<AuthSession>>(c.restore, session(QStringLiteral("me@example.com"))));
    ASSERT_EQ(backend.bootstraps.size(), c.bootstrap == A::none ? 0u : 1u);
    RemoteAppConfig bootstrapConfig = config();
    // Here the update policy arrives late. Version 1.0.0 passes the check, the session is
    // restored, and only the bootstrap brings the 2.0.0 minimum, so the user ends up signed in
    // with the update text. std::string makes this a comparison of text, not of pointers.
    if (c.name == std::string("restoredButUpdateRequired"))
        bootstrapConfig.updatePolicy.minimumRequiredVersion = QStringLiteral("2.0.0");
    if (c.bootstrap != A::none)
        backend.bootstraps[0].resolve(
            outcome<RemoteAppBootstrap>(c.bootstrap, bootstrap(QStringLiteral("me@example.com"), bootstrapConfig)));
    runLaterTurns();

    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_FALSE(model.isAutoRestoringSession());
    EXPECT_EQ(model.isSignedIn(), c.signedIn);
    EXPECT_EQ(model.authStatusText(), c.authStatus);
    EXPECT_EQ(model.errorText(), c.error);
    EXPECT_EQ(model.backendConnectionState(), c.connection);
    if (c.stored) {
        // A new store reads the file again, so this judges what is on disk and not what the model
        // remembers.
        EXPECT_EQ(AuthSessionStore(paths()).load().has_value(), c.sessionKept);
    }
}

// Whether the session file survives depends on the kind of failure. A replaced or unauthorized
// session is deleted, while a network failure or HTTP 500 leaves it for a later start. A restore
// that succeeds is not enough to be signed in: with the bootstrap failing on the network, the row
// expects signedIn false.
INSTANTIATE_TEST_SUITE_P(
    Starts, RestoreMatrixTest,
    ::testing::Values(
        RestoreCase{"restored", true, true, true, false, A::ok, A::ok, true, QStringLiteral("已恢复服务端登录，业务 API 已连通"),
                    std::nullopt, true, BackendConnectionState::reachable},
        RestoreCase{"restoredButUpdateRequired", true, true, true, false, A::ok, A::ok, true,
                    QStringLiteral("当前版本需要更新"), std::nullopt, true, BackendConnectionState::reachable},
        RestoreCase{"backendDown", true, true, false, false, A::none, A::none, false, QStringLiteral("正式服务端暂时不可用"),
                    std::nullopt, true, BackendConnectionState::unreachable},
        RestoreCase{"updateRequiredAtStart", true, true, true, true, A::none, A::none, false,
                    QStringLiteral("当前版本需要更新"), std::nullopt, true, BackendConnectionState::reachable},
        RestoreCase{"nothingStored", true, false, true, false, A::nothing, A::none, false,
                    QStringLiteral("已连接正式服务端，可直接登录或注册"), std::nullopt, false, BackendConnectionState::reachable},
        RestoreCase{"autoLoginOff", false, true, true, false, A::none, A::none, false,
                    QStringLiteral("已连接正式服务端，可直接登录或注册"), std::nullopt, true, BackendConnectionState::reachable},
        RestoreCase{"bootstrapNetworkFailure", true, true, true, false, A::ok, A::network, false,
                    QStringLiteral("正式服务端暂时不可用"), QStringLiteral("自动登录失败：") + kUnreachable, true,
                    BackendConnectionState::unreachable},
        RestoreCase{"replacedElsewhere", true, true, true, false, A::replaced, A::none, false,
                    QStringLiteral("已连接正式服务端，可直接登录或注册"), std::nullopt, false, BackendConnectionState::reachable},
        RestoreCase{"expired", true, true, true, false, A::unauthorized, A::none, false, QStringLiteral("服务端登录已失效"),
                    QStringLiteral("登录状态已失效，请重新登录"), false, BackendConnectionState::reachable},
        RestoreCase{"serverError", true, true, true, false, A::requestFailed, A::none, false,
                    QStringLiteral("正在恢复登录状态"), std::nullopt, true, BackendConnectionState::reachable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountTest, AutomaticSignInSwitchedOffDuringTheCheck)
{
    storeAutoLogin();
    storeValidSession();
    AppViewModel& model = start();
    runLaterTurns();
    // The preference changes while the check is still pending. It has to be read again once the
    // reply is in, otherwise a restore would go out with the setting switched off.
    model.updatePreferences([](AppPreferences& p) { p.autoLogin = false; });
    answerCheck(Outcome<RemoteAppConfig>::success(config()));
    EXPECT_TRUE(backend.restores.empty());
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_FALSE(model.isAutoRestoringSession());
}

TEST_F(AccountTest, AnUnreadableSessionFileEndsTheRestoreWithItsDescription)
{
    storeAutoLogin();
    writeFile(QStringLiteral("data/Quillorbit/auth-session.json"), "not a session");
    AppViewModel& model = start();
    EXPECT_FALSE(model.isAuthLoading()); // counts as nothing stored
    runLaterTurns();
    answerCheck(Outcome<RemoteAppConfig>::success(config()));
    ASSERT_EQ(backend.restores.size(), 1u);
    // A plain runtime_error is shown with its own text behind the prefix, unlike the HTTP 500 row
    // above, which shows no error.
    backend.restores[0].resolve(Outcome<std::optional<AuthSession>>::failure(std::runtime_error("not a sealed session")));
    runLaterTurns();
    EXPECT_EQ(model.errorText(), QStringLiteral("自动登录失败：not a sealed session"));
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_FALSE(model.isAutoRestoringSession());
}

// The flags drop one turn after the restore, once every text is in place.
TEST_F(AccountTest, FlagsDropOneTurnAfterTheRestore)
{
    storeAutoLogin();
    storeValidSession();
    AppViewModel& model = start();
    runLaterTurns();
    answerCheck(Outcome<RemoteAppConfig>::success(config()));
    backend.restores[0].resolve(Outcome<std::optional<AuthSession>>::success(session(QStringLiteral("me@example.com"))));
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("me@example.com"))));
    // The sign-in is complete here, but the turn that lowers the flags has not run yet.
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_TRUE(model.isAutoRestoringSession());
    EXPECT_TRUE(model.isAuthLoading());
    runLaterTurns();
    EXPECT_FALSE(model.isAutoRestoringSession());
    EXPECT_FALSE(model.isAuthLoading());
}

} // namespace

// A key file overwritten with zeros seals nothing again: the remembered sign-in
// it cannot open is kept aside and the sign-in form says it must be entered again.
TEST_F(AccountTest, ADamagedKeyAsksForTheSignInAgain)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("me@example.com");
    preferences.rememberPassword = true;
    preferences.autoLogin = true;
    storePreferences(preferences);
    RememberedPasswordStore(paths()).save(QStringLiteral("pw"), QStringLiteral("me@example.com"));
    storeValidSession();
    const QString keyPath = paths().dataFile(QStringLiteral("local-secret.key"));
    // Removal succeeds only if the saves above created the key file, so this also guards the path
    // used here.
    ASSERT_TRUE(QFile::remove(keyPath));
    writeFile(QStringLiteral("data/Quillorbit/local-secret.key"), QByteArray(32, '\0'));

    AppViewModel& model = startAnswered();
    // Loops because the number of restore requests is not what this test is about. Each gets
    // whatever the store can load at that moment.
    for (auto& restore : backend.restores)
        restore.resolve(Outcome<std::optional<AuthSession>>::success(AuthSessionStore(paths()).load()));
    runLaterTurns();

    EXPECT_EQ(model.errorText(), QStringLiteral("登录状态已失效，请重新登录"));
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_FALSE(model.isAuthLoading());
    // The zeros must not remain as the key.
    EXPECT_NE(readFile(keyPath), QByteArray(32, '\0'));
    EXPECT_TRUE(QFile::exists(paths().dataFile(QStringLiteral("auth-session.json.unreadable"))));
    EXPECT_TRUE(QFile::exists(paths().dataFile(QStringLiteral("remembered-password.json.unreadable"))));
}
