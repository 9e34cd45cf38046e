/*
 * Drives the view model's sign-in, registration, verification-code and password-reset flows
 * against a test backend that records each request and leaves its result for the test to resolve.
 * A test starts the model with stored preferences, calls a flow, checks what the backend recorded,
 * then resolves the entry and checks the model's state, the remembered password and the filed
 * faults. Because replies are given by hand, the state between request and reply can be checked
 * too. Sign-in and registration report through errorText, while sending a code and resetting a
 * password throw, so those two run through capture.
 */
#include "AccountTest.h"

#include "storage/RememberedPasswordStore.h"

using Kind = TransportError::Kind;

namespace {

// Runs a throwing flow to its end and hands back its error text, if any.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<QString>* error, bool* done)
{
    // Both outcomes reach the line that sets done, so done tells a finished flow from one still
    // waiting, and error tells failure from success. A requestFailed error yields its bare
    // message, such as "HTTP 502", where description would add a prefix. The flow writes through
    // raw pointers, so both variables must outlive it.
    try {
        // The task is a by-value parameter, so it lives in this coroutine's frame while it is
        // suspended. A result value is dropped.
        co_await std::move(task);
    } catch (const AuthenticationError& failure) {
        *error = failure.kind() == AuthenticationError::Kind::requestFailed ? failure.message() : failure.description();
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
    }
    *done = true;
}

// Adds a start with a prefilled form to the account fixture, which supplies the backend, the filed
// faults and the paths.
class SignInTest : public AccountTest {
protected:
    // The tests that call this in a loop expect counts of 0 or 1 on each pass, so they rely on
    // every start beginning with empty backend and fault records.
    AppViewModel& startReachable(const QString& email, bool rememberPassword = false)
    {
        // The preferences have to be stored before the start, since the model takes its form
        // address from them. The terms are accepted here so that they don't block a flow under
        // test.
        AppPreferences preferences;
        preferences.email = email;
        preferences.rememberPassword = rememberPassword;
        preferences.acceptedTerms = true;
        storePreferences(preferences);
        return startAnswered();
    }
};

TEST_F(SignInTest, SignInValidation)
{
    const struct {
        QString email;
        QString password;
        bool turnstileRequired;
        std::optional<QString> token;
        std::optional<QString> error;
    } cases[] = {
        {QStringLiteral("  \n"), QStringLiteral("pw"), false, std::nullopt, QStringLiteral("请输入邮箱")},
        {QStringLiteral("me@example"), QStringLiteral("pw"), false, std::nullopt, QStringLiteral("请输入正确的邮箱地址")},
        {QStringLiteral("me@.example.com"), QStringLiteral("pw"), false, std::nullopt, QStringLiteral("请输入正确的邮箱地址")},
        {QStringLiteral("me@example.com."), QStringLiteral("pw"), false, std::nullopt, QStringLiteral("请输入正确的邮箱地址")},
        {QStringLiteral("a@b@example.com"), QStringLiteral("pw"), false, std::nullopt, QStringLiteral("请输入正确的邮箱地址")},
        {QStringLiteral("@example.com"), QStringLiteral("pw"), false, std::nullopt, QStringLiteral("请输入正确的邮箱地址")},
        {QStringLiteral("me@example.com"), QString(), false, std::nullopt, QStringLiteral("请输入密码")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), true, QStringLiteral("  "), QStringLiteral("请先完成安全验证")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), true, std::nullopt, QStringLiteral("请先完成安全验证")},
        {QStringLiteral(" Me@Example.COM "), QStringLiteral("pw"), true, QStringLiteral("tok"), std::nullopt},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        AppViewModel& model = startReachable(c.email);
        if (c.turnstileRequired)
            model.applyRemoteAuthPolicy(turnstileConfig(true, false).authPolicy);
        // Written straight into the state so that a blank token and a missing one can both be
        // tried. With the check required, "  " is refused just like no token.
        model.state().account.pendingLoginTurnstileToken = c.token;
        model.setPassword(c.password);
        // An old error is planted so that the accepted rows, which expect none, also prove that a
        // new attempt clears it.
        model.setErrorText(QStringLiteral("earlier"));
        model.loginLocalAccount();
        EXPECT_EQ(model.errorText(), c.error) << c.email.toStdString();
        EXPECT_EQ(backend.logins.size(), c.error ? 0u : 1u) << c.email.toStdString();
        // An accepted row's request is never resolved, so the model must still be busy here. A
        // refused row must not have become busy.
        EXPECT_EQ(model.isAuthLoading(), !c.error);
    }
}

TEST_F(SignInTest, ASuccessfulSignInSendsTheTrimmedAddressAndRemembersLowerCase)
{
    // Remembering is switched on, as the stored password is checked further down.
    AppViewModel& model = startReachable(QStringLiteral("  Me@Example.COM "), true);
    model.setPassword(QStringLiteral("secret "));
    model.applyRemoteAuthPolicy(turnstileConfig(false, false).authPolicy);
    model.completeLoginTurnstileVerification(QStringLiteral("unrequired-token"));
    model.loginLocalAccount();
    ASSERT_EQ(backend.logins.size(), 1u);
    EXPECT_EQ(backend.logins[0].email, QStringLiteral("Me@Example.COM"));
    EXPECT_EQ(backend.logins[0].password, QStringLiteral("secret "));
    EXPECT_EQ(backend.logins[0].turnstileToken, QStringLiteral("unrequired-token")); // sent even when not required

    // The user edits the field while the request is out: the password that was sent is remembered.
    model.setPassword(QStringLiteral("edited"));
    // The waiting flow resumes inside resolve, so its effects can be checked on the next line
    // without running an event loop.
    backend.logins[0].result.resolve(Outcome<AuthSession>::success(session(QStringLiteral("Me@Example.COM"))));
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录成功"));
    EXPECT_EQ(RememberedPasswordStore(paths()).loadPassword(QStringLiteral("me@example.com")), QStringLiteral("secret "));
    EXPECT_FALSE(model.state().account.pendingLoginTurnstileToken);
    // The token is used up, yet the state is verified rather than idle, because the policy set
    // above asks for no check at sign-in.
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::verified());

    // Busy until the signed-in bootstrap is over.
    EXPECT_TRUE(model.isAuthLoading());
    // Signing in starts a second request, for the bootstrap. Its answer ends the busy state and
    // replaces the status text.
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(QStringLiteral("me@example.com"))));
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("服务端登录成功，业务 API 已连通"));
}

TEST_F(SignInTest, FailedSignInsAndWhatIsFiled)
{
    const struct {
        const char* name;
        // An exception pointer lets one table hold both authentication and transport errors.
        std::exception_ptr error;
        QString line;
        // Tells whether the failure is also filed as a fault. A wrong password is the user's
        // mistake and is shown without being filed, whereas HTTP 503 and a timeout are filed. The
        // first row also shows that the detail field is taken out of a JSON body, and the last
        // that a timeout gets a fixed text instead of its own message "t".
        bool filed;
    } cases[] = {
        {"wrongPassword", std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral(R"({"detail":"邮箱或密码错误"})"))),
         QStringLiteral("登录失败：邮箱或密码错误"), false},
        {"http503", std::make_exception_ptr(AuthenticationError::requestFailed(QStringLiteral("HTTP 503"))),
         QStringLiteral("登录失败：HTTP 503"), true},
        {"timeout", std::make_exception_ptr(TransportError(Kind::timedOut, QStringLiteral("t"))),
         QStringLiteral("登录失败：连接超时，请确认服务端当前可用"), true},
    };
    for (const auto& c : cases) {
        AppViewModel& model = startReachable(QStringLiteral("me@example.com"));
        model.setPassword(QStringLiteral("pw"));
        model.loginLocalAccount();
        // Builds the outcome from its parts, no value plus the error, because the row already
        // holds an exception pointer.
        backend.logins[0].result.resolve(Outcome<AuthSession>{std::nullopt, c.error});
        EXPECT_EQ(model.errorText(), c.line) << c.name;
        EXPECT_FALSE(model.isAuthLoading()) << c.name;
        EXPECT_FALSE(model.isSignedIn()) << c.name;
        EXPECT_EQ(filedCount(QStringLiteral("auth-login")), c.filed ? 1u : 0u) << c.name;
    }
}

// A token that reached the server is spent: a required check must be passed again.
TEST_F(SignInTest, ATurnstileTokenIsSpentOnceTheServerSawIt)
{
    AppViewModel& model = startReachable(QStringLiteral("me@example.com"));
    // With the check required, a missing token stops a sign-in before any request, which the third
    // attempt below depends on.
    model.applyRemoteAuthPolicy(turnstileConfig(true, false).authPolicy);
    model.setPassword(QStringLiteral("pw"));

    // Refused before reaching the server: the token is kept.
    model.completeLoginTurnstileVerification(QStringLiteral("token-1"));
    model.loginLocalAccount();
    backend.logins.back().result.resolve(Outcome<AuthSession>::failure(network(Kind::cannotConnect)));
    // After a failed connection the user needn't repeat the check: the second attempt sends the
    // same "token-1".
    EXPECT_EQ(model.state().account.pendingLoginTurnstileToken, QStringLiteral("token-1"));

    // A wrong password: the token is gone and the check starts over.
    model.loginLocalAccount();
    EXPECT_EQ(backend.logins.back().turnstileToken, QStringLiteral("token-1"));
    backend.logins.back().result.resolve(
        Outcome<AuthSession>::failure(AuthenticationError::requestFailed(QStringLiteral("邮箱或密码错误"))));
    EXPECT_FALSE(model.state().account.pendingLoginTurnstileToken);
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::idle());
    // This attempt stops at the local check, so the request count stays at 2.
    model.loginLocalAccount();
    EXPECT_EQ(model.errorText(), QStringLiteral("请先完成安全验证"));
    EXPECT_EQ(backend.logins.size(), 2u);

    // A rejection of the check itself shows its text.
    model.completeLoginTurnstileVerification(QStringLiteral("token-2"));
    model.loginLocalAccount();
    backend.logins.back().result.resolve(
        Outcome<AuthSession>::failure(AuthenticationError::requestFailed(QStringLiteral("安全验证未通过"))));
    // Both server refusals are requestFailed errors and differ only in their text. That text
    // decides the result: a wrong password resets the check to idle, while this one marks it
    // failed and keeps the reason.
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::failed(QStringLiteral("安全验证未通过")));
    EXPECT_EQ(model.errorText(), QStringLiteral("登录失败：安全验证未通过"));
}

TEST_F(SignInTest, RegistrationValidation)
{
    // The rows again follow the order of the checks: address, password, confirmation, code,
    // challenge. Passwords are compared untrimmed, so "pw " and "pw" differ. The code is measured
    // after trimming: " 12345 " has 5 characters and fails, " abcdef " has 6 and passes, so
    // letters are allowed. A blank challenge counts as missing.
    const struct {
        QString email;
        QString password;
        QString confirmation;
        QString code;
        std::optional<QString> challenge;
        std::optional<QString> error;
    } cases[] = {
        {QString(), QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral("123456"), QStringLiteral("c"), QStringLiteral("请输入邮箱")},
        {QStringLiteral("me@localhost"), QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral("123456"), QStringLiteral("c"),
         QStringLiteral("请输入正确的邮箱地址")},
        {QStringLiteral("me@example.com"), QString(), QString(), QStringLiteral("123456"), QStringLiteral("c"), QStringLiteral("请输入密码")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw "), QStringLiteral("pw"), QStringLiteral("123456"), QStringLiteral("c"),
         QStringLiteral("两次输入的密码不一致")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral(" 12345 "), QStringLiteral("c"),
         QStringLiteral("请输入 6 位验证码")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral("1234567"), QStringLiteral("c"),
         QStringLiteral("请输入 6 位验证码")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral("123456"), QStringLiteral("  "),
         QStringLiteral("请先发送验证码")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral("123456"), std::nullopt,
         QStringLiteral("请先发送验证码")},
        {QStringLiteral("me@example.com"), QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral(" abcdef "),
         QStringLiteral(" c1 "), std::nullopt},
    };
    for (const auto& c : cases) {
        AppViewModel& model = startReachable(c.email);
        model.setPassword(c.password);
        model.registerLocalAccount(c.confirmation, c.code, c.challenge);
        EXPECT_EQ(model.errorText(), c.error) << c.email.toStdString() << " " << c.code.toStdString();
        // The accepted row must stay last, because its recorded request is read after the loop and
        // another start would begin with empty records.
        ASSERT_EQ(backend.registrations.size(), c.error ? 0u : 1u);
    }
    // The accepted row: the code trimmed, the challenge id unchanged, the terms sent.
    EXPECT_EQ(backend.registrations[0].verificationCode, QStringLiteral("abcdef"));
    EXPECT_EQ(backend.registrations[0].challengeID, QStringLiteral(" c1 "));
    EXPECT_TRUE(backend.registrations[0].acceptedTerms);
    backend.registrations[0].result.resolve(Outcome<AuthSession>::success(session(QStringLiteral("me@example.com"))));
    // The loop's reference is out of scope, so the fixture's vm is used, which is the model of the
    // last row.
    EXPECT_EQ(vm->authStatusText(), QStringLiteral("服务端注册成功"));
    EXPECT_TRUE(vm->isSignedIn());
}

TEST_F(SignInTest, FailedRegistration)
{
    AppViewModel& model = startReachable(QStringLiteral("me@example.com"));
    model.setPassword(QStringLiteral("pw"));
    model.registerLocalAccount(QStringLiteral("pw"), QStringLiteral("123456"), QStringLiteral("c"));
    backend.registrations[0].result.resolve(
        Outcome<AuthSession>::failure(AuthenticationError::requestFailed(QStringLiteral("邮箱或密码错误"))));
    // The server text is shown as it is at sign-in, but behind the registration prefix, and it
    // isn't filed as a fault here either.
    EXPECT_EQ(model.errorText(), QStringLiteral("注册失败：邮箱或密码错误"));
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_EQ(filedCount(QStringLiteral("auth-register")), 0u);
}

TEST_F(SignInTest, VerificationCodeAndResetThrowTheirChecks)
{
    // A reset is looser about the address than sending a code: "x@y" is refused for a code, but in
    // the reset rows it gets through to the password, code and challenge checks.
    AppViewModel& model = startReachable(QStringLiteral("me@example.com"));
    const struct {
        const char* name;
        // Each row holds a function rather than a task, because a QCoro task starts running as
        // soon as it is created. The code rows wrap their call in a coroutine to drop its result,
        // and the closures stay alive in the table while they run.
        std::function<QCoro::Task<>()> call;
        std::optional<QString> error;
    } cases[] = {
        {"codeBlank", [&]() -> QCoro::Task<> { co_await model.sendVerificationCode(QStringLiteral(" "), VerificationPurpose::register_); },
         QStringLiteral("请输入邮箱")},
        {"codeInvalid",
         [&]() -> QCoro::Task<> { co_await model.sendVerificationCode(QStringLiteral("x@y"), VerificationPurpose::register_); },
         QStringLiteral("请输入正确的邮箱地址")},
        {"resetBlankEmail",
         [&]() { return model.resetPassword(QString(), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("123456"), QStringLiteral("c")); },
         QStringLiteral("请输入邮箱")},
        {"resetEmptyPassword",
         [&]() { return model.resetPassword(QStringLiteral("x@y"), QString(), QString(), QStringLiteral("123456"), QStringLiteral("c")); },
         QStringLiteral("请输入新密码")},
        {"resetMismatch",
         [&]() { return model.resetPassword(QStringLiteral("x@y"), QStringLiteral("n"), QStringLiteral("n "), QStringLiteral("123456"), QStringLiteral("c")); },
         QStringLiteral("两次输入的新密码不一致")},
        {"resetShortCode",
         [&]() { return model.resetPassword(QStringLiteral("x@y"), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("12345"), QStringLiteral("c")); },
         QStringLiteral("请输入 6 位验证码")},
        {"resetNoChallenge",
         [&]() { return model.resetPassword(QStringLiteral("x@y"), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("123456"), std::nullopt); },
         QStringLiteral("请先发送验证码")},
    };
    for (const auto& c : cases) {
        std::optional<QString> error;
        bool done = false;
        capture(c.call(), &error, &done);
        // Nothing is answered in this test, so done proves that the flow failed before waiting for
        // a reply.
        EXPECT_TRUE(done) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // A refused check sends no request, and a user's slip is not filed as a fault.
    EXPECT_TRUE(backend.codes.empty());
    EXPECT_TRUE(backend.resets.empty());
    EXPECT_TRUE(faults.filed.empty());
}

TEST_F(SignInTest, VerificationCodeNeedsTheBackend)
{
    // The model starts with its config request failed, so sending a code first has to check the
    // service again. That check is answered by hand after each call.
    AppViewModel& model = startAnswered(Outcome<RemoteAppConfig>::failure(network()));
    std::optional<QString> error;
    bool done = false;
    capture(model.sendVerificationCode(QStringLiteral(" New@Example.com "), VerificationPurpose::passwordReset), &error, &done);
    answerCheck(Outcome<RemoteAppConfig>::failure(network()));
    ASSERT_TRUE(done);
    EXPECT_EQ(error, QStringLiteral("当前无法连接 Quillorbit 服务"));

    // Both variables are reused, so they are cleared to keep the first attempt's result from
    // passing for the second's.
    done = false;
    error.reset();
    capture(model.sendVerificationCode(QStringLiteral(" New@Example.com "), VerificationPurpose::passwordReset), &error, &done);
    // With the service reachable the same flow goes on to send the request, with the address
    // trimmed and its case kept.
    answerCheck(Outcome<RemoteAppConfig>::success(config()));
    ASSERT_EQ(backend.codes.size(), 1u);
    EXPECT_EQ(backend.codes[0].email, QStringLiteral("New@Example.com"));
    backend.codes[0].result.resolve(Outcome<VerificationChallenge>::failure(AuthenticationError::requestFailed(QStringLiteral("HTTP 502"))));
    ASSERT_TRUE(done);
    EXPECT_EQ(error, QStringLiteral("HTTP 502"));
    // A count of 1 after two attempts shows that the unreachable service was not filed under this
    // name, while the HTTP 502 reply was.
    ASSERT_EQ(filedCount(QStringLiteral("auth-verification-send")), 1u);
    EXPECT_EQ(faults.filed.back().metadata.value(QStringLiteral("purpose")), QStringLiteral("password_reset"));
    // The filed text carries the prefix that the thrown message, as read by capture, leaves out.
    EXPECT_EQ(faults.filed.back().metadata.value(QStringLiteral("error")), QStringLiteral("认证请求失败：HTTP 502"));
}

TEST_F(SignInTest, ResetOfTheFormsAddressForgetsItsRememberedPassword)
{
    AppViewModel& model = startReachable(QStringLiteral("me@example.com"), true);
    // The store is opened afresh for each access, so the later checks read what was really saved
    // under these paths.
    RememberedPasswordStore(paths()).save(QStringLiteral("old"), QStringLiteral("me@example.com"));
    model.setPassword(QStringLiteral("old"));

    // Another address (the reset accepts what the e-mail rule would refuse).
    std::optional<QString> error;
    bool done = false;
    capture(model.resetPassword(QStringLiteral("other@localhost"), QStringLiteral("n"), QStringLiteral("n"),
                                QStringLiteral("123456"), QStringLiteral("c")),
            &error, &done);
    ASSERT_EQ(backend.resets.size(), 1u);
    backend.resets[0].result.resolve(Outcome<Done>::success({}));
    ASSERT_TRUE(done);
    EXPECT_FALSE(error);
    // The form's password field is emptied even though another address was reset. The remembered
    // password stays, as it belongs to the form's address.
    EXPECT_EQ(model.password(), QString());
    EXPECT_EQ(RememberedPasswordStore(paths()).loadPassword(QStringLiteral("me@example.com")), QStringLiteral("old"));

    done = false;
    capture(model.resetPassword(QStringLiteral(" ME@example.com"), QStringLiteral("n"), QStringLiteral("n"),
                                QStringLiteral("123456"), QStringLiteral("c")),
            &error, &done);
    EXPECT_EQ(backend.resets[1].email, QStringLiteral("ME@example.com"));
    backend.resets[1].result.resolve(Outcome<Done>::success({}));
    EXPECT_EQ(RememberedPasswordStore(paths()).loadPassword(QStringLiteral("me@example.com")), QString());
    // A reset doesn't sign the user in.
    EXPECT_FALSE(model.isSignedIn());
}

TEST_F(SignInTest, RememberPasswordSwitch)
{
    AppViewModel& model = startReachable(QStringLiteral("me@example.com"), true);
    // The remembered password belongs to another address on purpose, so that switching the
    // preference off can be shown to clear it as well.
    RememberedPasswordStore(paths()).save(QStringLiteral("stored"), QStringLiteral("someone@else.com"));
    model.setPassword(QStringLiteral("typed"));
    model.handleRememberPasswordPreferenceChanged();
    EXPECT_EQ(model.password(), QStringLiteral("typed")); // a filled field stays

    model.updatePreferences([](AppPreferences& p) { p.rememberPassword = false; });
    // The handler takes no argument and acts on the current preference, so the preference has to
    // be updated first.
    model.handleRememberPasswordPreferenceChanged();
    EXPECT_EQ(RememberedPasswordStore(paths()).loadPassword(QString()), QString()); // whoever it belonged to

    RememberedPasswordStore(paths()).save(QStringLiteral("stored"), QStringLiteral("me@example.com"));
    // The field must be empty for the remembered password to be filled in, since a filled one is
    // left alone. The address saved above also has to match the form's.
    model.setPassword(QString());
    model.updatePreferences([](AppPreferences& p) { p.rememberPassword = true; });
    model.handleRememberPasswordPreferenceChanged();
    EXPECT_EQ(model.password(), QStringLiteral("stored"));
}

} // namespace
