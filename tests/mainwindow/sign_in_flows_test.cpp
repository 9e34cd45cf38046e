/*
 * Takes registration, sign-in, password reset and sign-out through the SetupWindowController, with
 * a fake backend whose requests stay open until the test answers them. A test stores preferences
 * and starts the model, types into a form, presses a button and lets later turns run; it then
 * looks at the recorded request, answers it and looks at the forms again. The time between request
 * and answer matters most, since second presses, edited addresses and changed forms all fall into
 * it. The verification row at the end is tested apart from this, by giving a function plain inputs
 * and comparing the row it returns.
 */
#include "AccountTest.h"

#include "mainwindow/LoginTurnstileRow.h"
#include "mainwindow/SetupWindowController.h"
#include "design/AppPalette.h"

#include <gtest/gtest.h>

namespace {

// Kept different from the registration address below, so that a request or a preference shows
// which of the two it was taken from.
const QString stored = QStringLiteral("me@example.com");
const QString newcomer = QStringLiteral("new@example.com");

VerificationChallenge challenge(const QString& id)
{
    VerificationChallenge value;
    value.challengeID = id;
    return value;
}

// What a reset draft holds besides its address.
QString secretsOf(const PasswordResetDraft& draft)
{
    // Joined, so that one comparison with the empty string covers all three: the result is empty
    // only if each part is.
    return draft.verificationCode + draft.newPassword + draft.confirmPassword;
}

// The sign-in form's flows over the fake backend, in virtual time.
class SignInFlowsTest : public AccountTest {
public:
    // `startup` is the answer to the start-up check. Passing a failure leaves the backend
    // unconfirmed, so a later press has to check it again before it sends anything.
    AppViewModel& startWith(bool acceptedTerms, std::optional<Outcome<RemoteAppConfig>> startup = std::nullopt)
    {
        AppPreferences preferences;
        preferences.email = stored;
        preferences.acceptedTerms = acceptedTerms;
        storePreferences(preferences);
        AppViewModel& model = startAnswered(std::move(startup));
        controller = std::make_unique<SetupWindowController>(model, *scheduler);
        controller->setStartupTrace({});
        return model;
    }
    // The registration form with everything typed but the code's challenge.
    void typeRegistration(const QString& email = newcomer)
    {
        // Must come before the fields: opening the registration form empties the password and the
        // confirmation, and would wipe what was typed earlier.
        controller->setAuthMode(AuthMode::register_);
        controller->setRegisterEmail(email);
        // Goes to the model and not to the controller, because both forms share this one password.
        vm->setPassword(QStringLiteral("secret-1"));
        controller->setConfirmPassword(QStringLiteral("secret-1"));
        controller->setRegisterVerificationCode(QStringLiteral("123456"));
    }
    // Returns with the request still unanswered, so the busy flag can be read and things can be
    // changed before answerCode.
    void sendCode() { controller->sendRegisterVerificationCode(); runLaterTurns(); }
    void answerCode(const QString& id)
    {
        // Picks the code request that is still open, which lets a test send several codes and
        // answer each in turn.
        FakeBackend::pending(backend.codes).result.resolve(Outcome<VerificationChallenge>::success(challenge(id)));
        runLaterTurns();
        runLaterTurns();
    }
    void submit()
    {
        // Presses the button and lets the work run, but answers nothing. If a request went out,
        // the controller is still busy when this returns.
        controller->submitAuth();
        runLaterTurns();
        runLaterTurns();
    }

    // Public like the helpers, because the rows of a test table reach it through a SignInFlowsTest
    // reference. A test class derived from the fixture could not use protected members that way.
    std::unique_ptr<SetupWindowController> controller;
};

TEST_F(SignInFlowsTest, ARegistrationNeedsTheConsentAndThenSendsExactlyOneRequestForTheFormsAddress)
{
    AppViewModel& model = startWith(false);
    typeRegistration();
    // Sending a code works without the consent; the registration itself is what asks for it.
    sendCode();
    ASSERT_EQ(backend.codes.size(), 1u);
    EXPECT_EQ(backend.codes[0].email, newcomer);
    EXPECT_TRUE(controller->isSendingRegisterVerificationCode());
    answerCode(QStringLiteral("c-1"));
    EXPECT_FALSE(controller->isSendingRegisterVerificationCode());
    EXPECT_EQ(controller->registerVerificationStatusText(), QStringLiteral("验证码已发送，30 分钟内有效"));

    submit();
    // Refused before the backend is reached: no registration is recorded, and both busy flags are
    // down so that the user can press again.
    EXPECT_EQ(model.errorText(), QStringLiteral("请先勾选同意用户协议与隐私政策"));
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_FALSE(controller->isSubmittingAuth());
    EXPECT_TRUE(backend.registrations.empty());

    model.updatePreferences([](AppPreferences& p) { p.acceptedTerms = true; });
    submit();
    // The second press falls while the first request is open and must be dropped, which leaves one
    // registration.
    submit();
    ASSERT_EQ(backend.registrations.size(), 1u);
    EXPECT_EQ(backend.registrations[0].email, newcomer);
    EXPECT_EQ(backend.registrations[0].password, QStringLiteral("secret-1"));
    EXPECT_EQ(backend.registrations[0].challengeID, QStringLiteral("c-1"));
    EXPECT_TRUE(backend.registrations[0].acceptedTerms);
    // The stored sign-in address was never touched by the registration form.
    EXPECT_EQ(model.preferences().email, stored);
    EXPECT_TRUE(controller->isSubmittingAuth());

    // A registered account is not yet signed in. The bootstrap request that follows has to be
    // answered too, and after it the stored address changes and the busy flag ends.
    backend.registrations[0].result.resolve(Outcome<AuthSession>::success(session(newcomer)));
    runLaterTurns();
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(newcomer)));
    runLaterTurns();
    runLaterTurns();
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.preferences().email, newcomer);
    EXPECT_FALSE(controller->isSubmittingAuth());
}

TEST_F(SignInFlowsTest, PressesDuringTheBackendCheckStartNothingAndTheModeIsTheOneOfThePress)
{
    // The start-up check failed, so a press checks the backend again first.
    AppViewModel& model = startWith(true, Outcome<RemoteAppConfig>::failure(network()));
    typeRegistration();
    // Put in place by hand instead of being sent for. The list of code requests thus stays empty,
    // and the check further down can show that the press on the send button did nothing.
    controller->setRegisterVerificationChallenge(challenge(QStringLiteral("c-9")));
    controller->submitAuth();
    runLaterTurns();
    ASSERT_TRUE(controller->isSubmittingAuth());
    // Three presses follow while the backend check of the first one runs: submit, send code, and
    // submit again from the sign-in form. None may leave a request behind.
    controller->submitAuth();
    controller->sendRegisterVerificationCode();
    // The user goes back to the sign-in form while the check runs.
    controller->setAuthMode(AuthMode::login);
    controller->submitAuth();
    runLaterTurns();
    // The password field is empty now, yet the registration below carries "secret-1". What is sent
    // was taken at the press and not when the check ended.
    EXPECT_EQ(model.password(), QString());

    answerCheck(Outcome<RemoteAppConfig>::success(config()));
    runLaterTurns();
    runLaterTurns();
    EXPECT_TRUE(backend.logins.empty());
    EXPECT_TRUE(backend.codes.empty());
    ASSERT_EQ(backend.registrations.size(), 1u);
    EXPECT_EQ(backend.registrations[0].email, newcomer);
    EXPECT_EQ(backend.registrations[0].password, QStringLiteral("secret-1"));
    EXPECT_EQ(backend.registrations[0].challengeID, QStringLiteral("c-9"));
    // A failure leaves the user signed out and must release the form, so that the sign-in below
    // can go through.
    backend.registrations[0].result.resolve(
        Outcome<AuthSession>::failure(AuthenticationError::requestFailed(QStringLiteral("验证码错误"))));
    runLaterTurns();
    runLaterTurns();
    EXPECT_FALSE(controller->isSubmittingAuth());

    // Free again: the next press signs in.
    model.setPassword(QStringLiteral("pw"));
    submit();
    EXPECT_EQ(backend.logins.size(), 1u);
}

// Each row: what happens between the code request and the submission.
TEST_F(SignInFlowsTest, TheCodesChallengeBelongsToTheAddressAndTheFormItWasSentFor)
{
    struct Case {
        const char* name;
        // Gets the fixture itself, so a row can edit fields or change forms just as a user would
        // between the two steps.
        std::function<void(SignInFlowsTest&)> meanwhile;
        bool answeredFirst; // the code's answer arrives before `meanwhile`
        bool keepsChallenge;
    };
    // A challenge is lost by an edit or a change of form, even if the same address is typed again
    // afterwards. The last two rows do this before the answer arrives, so a late answer must not
    // attach to a form that merely looks the same.
    const std::vector<Case> cases = {
        {"nothing", [](SignInFlowsTest&) {}, true, true},
        {"e-mail edited", [](SignInFlowsTest& t) { t.controller->setRegisterEmail(QStringLiteral("x@example.com")); }, true,
         false},
        {"mode switched and back",
         [](SignInFlowsTest& t) {
             t.controller->setAuthMode(AuthMode::login);
             t.typeRegistration();
         },
         true, false},
        {"e-mail edited while the code request runs",
         [](SignInFlowsTest& t) {
             t.controller->setRegisterEmail(QStringLiteral("x@example.com"));
             t.controller->setRegisterEmail(newcomer);
         },
         false, false},
        {"mode switched and back while the code request runs",
         [](SignInFlowsTest& t) {
             t.controller->setAuthMode(AuthMode::login);
             t.typeRegistration();
         },
         false, false},
    };
    AppViewModel& model = startWith(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaving the registration form drops the challenge and the texts of the previous row, so
        // that each row types into a fresh form.
        controller->setAuthMode(AuthMode::login);
        typeRegistration();
        sendCode();
        if (c.answeredFirst)
            answerCode(QStringLiteral("c-1"));
        c.meanwhile(*this);
        if (!c.answeredFirst)
            answerCode(QStringLiteral("c-1"));
        // Holds for all rows: an answer that is thrown away must still end the busy state, or no
        // further code could be sent.
        EXPECT_FALSE(controller->isSendingRegisterVerificationCode());
        EXPECT_EQ(controller->registerVerificationChallenge().has_value(), c.keepsChallenge);
        EXPECT_EQ(controller->registerVerificationStatusText().has_value(), c.keepsChallenge);

        const size_t before = backend.registrations.size();
        submit();
        if (c.keepsChallenge) {
            ASSERT_EQ(backend.registrations.size(), before + 1);
            // Answered with a failure so that the user stays signed out and the next row can use
            // the form.
            backend.registrations.back().result.resolve(
                Outcome<AuthSession>::failure(AuthenticationError::requestFailed(QStringLiteral("验证码错误"))));
            runLaterTurns();
            runLaterTurns();
        } else {
            // Without a challenge the submission stops in the app: the user is told to send a code
            // first, and the backend sees no request.
            EXPECT_EQ(backend.registrations.size(), before);
            EXPECT_EQ(model.errorText(), QStringLiteral("请先发送验证码"));
        }
        EXPECT_FALSE(controller->isSubmittingAuth());
    }
}

TEST_F(SignInFlowsTest, AFailedCodeRequestShowsItsTextAndKeepsTheEarlierChallenge)
{
    AppViewModel& model = startWith(true);
    typeRegistration();
    sendCode();
    answerCode(QStringLiteral("c-1"));
    sendCode();
    // The new request clears the old status text when it starts, before its outcome is known.
    EXPECT_FALSE(controller->registerVerificationStatusText().has_value());
    FakeBackend::pending(backend.codes).result.resolve(Outcome<VerificationChallenge>::failure(
        AuthenticationError::requestFailed(QStringLiteral("发送太频繁"))));
    runLaterTurns();
    runLaterTurns();
    EXPECT_EQ(model.errorText(), QStringLiteral("发送验证码失败：发送太频繁"));
    // The failed attempt replaces nothing. The first code can still be used, so its challenge has
    // to stay.
    EXPECT_EQ(controller->registerVerificationChallenge()->challengeID, QStringLiteral("c-1"));
    EXPECT_FALSE(controller->isSendingRegisterVerificationCode());
}

TEST_F(SignInFlowsTest, TheResetDialogClosesOnlyWhenIdleAndStoresTheAddressThatWasReset)
{
    AppViewModel& model = startWith(true);
    controller->openForgotPasswordDialog();
    EXPECT_TRUE(controller->showsForgotPasswordDialog());
    EXPECT_EQ(controller->forgotPasswordDraft().email, stored);

    // A copy that the test edits and hands back whole. It keeps its earlier values, so later steps
    // change just the fields they are about.
    PasswordResetDraft draft = controller->forgotPasswordDraft();
    draft.email = QStringLiteral("reset@example.com");
    controller->setForgotPasswordDraft(draft);
    controller->sendForgotPasswordVerificationCode();
    runLaterTurns();
    // The code request is still open, so closing is refused and the dialog stays.
    controller->closeForgotPasswordDialog();
    EXPECT_TRUE(controller->showsForgotPasswordDialog());
    ASSERT_EQ(backend.codes.size(), 1u);
    EXPECT_EQ(backend.codes[0].purpose, VerificationPurpose::passwordReset);
    answerCode(QStringLiteral("r-1"));
    EXPECT_EQ(controller->forgotPasswordStatusText(), QStringLiteral("验证码已发送，30 分钟内有效"));

    // Editing the address drops its challenge; typing it back does not bring it back.
    draft.email = QStringLiteral("reset@example.co");
    controller->setForgotPasswordDraft(draft);
    EXPECT_FALSE(controller->forgotPasswordChallenge().has_value());
    draft.email = QStringLiteral("reset@example.com");
    controller->setForgotPasswordDraft(draft);
    draft.verificationCode = QStringLiteral("654321");
    draft.newPassword = draft.confirmPassword = QStringLiteral("new-pw");
    controller->setForgotPasswordDraft(draft);
    // The address reads the same as the one the code was sent to, but its challenge went with the
    // edit. The reset is refused with the dialog's own error text, and nothing is sent.
    controller->submitForgotPasswordReset();
    runLaterTurns();
    runLaterTurns();
    EXPECT_EQ(controller->forgotPasswordErrorText(), QStringLiteral("重置密码失败：请先发送验证码"));
    EXPECT_TRUE(backend.resets.empty());

    controller->sendForgotPasswordVerificationCode();
    runLaterTurns();
    answerCode(QStringLiteral("r-2"));
    controller->submitForgotPasswordReset();
    runLaterTurns();
    ASSERT_EQ(backend.resets.size(), 1u);
    EXPECT_EQ(backend.resets[0].challengeID, QStringLiteral("r-2"));
    // The field changes while the reset runs; the address reset is the one stored.
    draft.email = QStringLiteral("other@example.com");
    controller->setForgotPasswordDraft(draft);
    // Refused again, this time because the reset itself is running; its success closes the dialog.
    controller->closeForgotPasswordDialog();
    EXPECT_TRUE(controller->showsForgotPasswordDialog());
    backend.resets[0].result.resolve(Outcome<Done>::success(Done{}));
    runLaterTurns();
    runLaterTurns();
    EXPECT_FALSE(controller->showsForgotPasswordDialog());
    EXPECT_FALSE(controller->isSubmittingForgotPasswordReset());
    EXPECT_EQ(model.preferences().email, QStringLiteral("reset@example.com"));
    ASSERT_TRUE(model.authAlert().has_value());
    EXPECT_EQ(model.authAlert()->title, QStringLiteral("密码已重置"));
    EXPECT_EQ(model.authAlert()->message, QStringLiteral("请使用新密码重新登录。"));
    EXPECT_FALSE(model.authAlert()->allowsRetry);
    // The new password and the code have been used: the draft keeps only the address.
    EXPECT_EQ(controller->forgotPasswordDraft().email, QStringLiteral("other@example.com"));
    EXPECT_EQ(secretsOf(controller->forgotPasswordDraft()), QString());
    EXPECT_FALSE(controller->forgotPasswordChallenge().has_value());
}

// Registers (every secret field of both forms filled, two of them shown in
// plain), then signs out, with the password remembered or not.
class SignOutForms : public SignInFlowsTest, public testing::WithParamInterface<bool> {};

TEST_P(SignOutForms, LeaveNoPasswordOrCodeButTheRememberedPasswordAndTheStoredConsent)
{
    const bool remembered = GetParam();
    AppViewModel& model = startWith(true);
    model.updatePreferences([&](AppPreferences& p) { p.rememberPassword = remembered; });
    controller->openForgotPasswordDialog();
    PasswordResetDraft draft = controller->forgotPasswordDraft();
    draft.verificationCode = QStringLiteral("654321");
    draft.newPassword = draft.confirmPassword = QStringLiteral("forgotten-pw");
    controller->setForgotPasswordDraft(draft);
    // Set directly, so the reset dialog has a challenge to lose without adding a code request of
    // its own to the backend's list.
    controller->setForgotPasswordChallenge(challenge(QStringLiteral("r-1")));
    controller->toggleSecureFieldReveal(SecureFieldRevealKey::forgotPassword);
    controller->closeForgotPasswordDialog();
    typeRegistration();
    // Comes after typeRegistration, since changing the form hides the revealed fields of the
    // sign-in forms. Together with the reset field above, two fields are revealed when the
    // registration is sent.
    controller->toggleSecureFieldReveal(SecureFieldRevealKey::authConfirmPassword);
    sendCode();
    answerCode(QStringLiteral("c-1"));
    submit();
    ASSERT_EQ(backend.registrations.size(), 1u);
    backend.registrations[0].result.resolve(Outcome<AuthSession>::success(session(newcomer)));
    runLaterTurns();
    answerBootstrap(Outcome<RemoteAppBootstrap>::success(bootstrap(newcomer)));
    runLaterTurns();
    ASSERT_TRUE(model.isSignedIn());
    // The registration has used its confirmation and code.
    EXPECT_EQ(controller->confirmPassword(), QString());
    EXPECT_EQ(controller->registerVerificationCode(), QString());
    EXPECT_FALSE(controller->registerVerificationChallenge().has_value());
    EXPECT_FALSE(controller->registerVerificationStatusText().has_value());

    model.signOut();
    runLaterTurns();
    ASSERT_FALSE(model.isSignedIn());
    // The sign-out does not change the form, so the checks below are made on the registration form
    // the user had left open.
    EXPECT_EQ(controller->authMode(), AuthMode::register_);
    EXPECT_EQ(controller->confirmPassword(), QString());
    EXPECT_EQ(controller->registerVerificationCode(), QString());
    EXPECT_FALSE(controller->registerVerificationChallenge().has_value());
    // The dialog was opened before the registration and filled with the address stored then.
    // Signing out clears the draft's secrets and leaves that address.
    EXPECT_EQ(controller->forgotPasswordDraft().email, stored);
    EXPECT_EQ(secretsOf(controller->forgotPasswordDraft()), QString());
    EXPECT_FALSE(controller->forgotPasswordChallenge().has_value());
    EXPECT_TRUE(controller->revealedSecureFields().empty());
    // What the account asked to be remembered comes back; nothing else.
    EXPECT_EQ(model.password(), remembered ? QStringLiteral("secret-1") : QString());
    EXPECT_TRUE(model.preferences().acceptedTerms);
    // Back on the sign-in form, the password is the same one.
    controller->setAuthMode(AuthMode::login);
    // Changing the form brings back the password put aside for sign-in. It has to agree with the
    // one shown before the change, so no older password can return this way.
    EXPECT_EQ(model.password(), remembered ? QStringLiteral("secret-1") : QString());
    EXPECT_EQ(model.preferences().email, newcomer);
}

INSTANTIATE_TEST_SUITE_P(Remembered, SignOutForms, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two runs by what they test, in place of a bare index.
                             return info.param ? std::string("PasswordRemembered") : std::string("NothingRemembered");
                         });

TEST_F(SignInFlowsTest, TheViewModelGoingFirstEndsEveryBusyFlag)
{
    startWith(true);
    typeRegistration();
    sendCode();
    controller->openForgotPasswordDialog();
    // Neither this request nor the code request is answered, so both flags are up when the model
    // goes.
    controller->submitForgotPasswordReset();
    ASSERT_TRUE(controller->isSendingRegisterVerificationCode());
    ASSERT_TRUE(controller->isSubmittingForgotPasswordReset());
    // The reverse of the usual order, in which the controller goes first. With the model gone no
    // answer can reach the controller, so it has to end its busy flags itself and stay usable
    // afterwards.
    vm.reset();
    EXPECT_FALSE(controller->isSendingRegisterVerificationCode());
    EXPECT_FALSE(controller->isSubmittingForgotPasswordReset());
}

TEST_F(SignInFlowsTest, TheRequiredUpdatePanelShowsARefusedDownloadAddress)
{
    AppViewModel& model = startWith(true);
    model.setRequiredUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::required, 9, QStringLiteral("2.0"),
                                                         QStringLiteral("http://example.com/x.deb"),
                                                         QStringLiteral("需要更新"), QStringLiteral("请更新")));
    controller->openRequiredUpdateDownload();
    EXPECT_EQ(controller->requiredUpdateErrorText(), QStringLiteral("当前更新地址无效，请联系管理员检查正式下载链路"));
    // The error text belongs to the prompt and goes away with it.
    model.setRequiredUpdatePrompt(std::nullopt);
    EXPECT_FALSE(controller->requiredUpdateErrorText().has_value());
}

TEST(LoginTurnstileRowTest, TheRowFollowsTheBackendThePolicyAndTheCheck)
{
    using B = BackendConnectionState;
    // Built in a lambda because setAlphaF changes the colour in place and returns nothing, while
    // the result is wanted as a constant.
    const QColor ink = [] { QColor c = AppPalette::ink(); c.setAlphaF(0.7f); return c; }();
    const QColor danger = AppPalette::danger();
    const QColor dangerFill = [] { QColor c = AppPalette::danger(); c.setAlphaF(0.1f); return c; }();
    const QColor white = QColor::fromRgbF(1, 1, 1, 0.24f);
    const QColor green = QColor::fromRgbF(0.20f, 0.78f, 0.35f, 0.88f);
    const QColor greenFill = QColor::fromRgbF(0.20f, 0.78f, 0.35f, 0.12f);
    const LoginTurnstileClientState failed = LoginTurnstileClientState::failed(QStringLiteral("安全验证失败，请重新验证"));
    struct Case {
        B backend;
        bool enabled, trusted;
        LoginTurnstileClientState client;
        QString chip;
        QColor colour, fill;
        QString button;
        bool actionEnabled;
        QString dialog;
    };
    // A marker no real status uses. A row that expects it shows that the dialog text is passed on
    // from the view model and not chosen by the function.
    const QString vmText = QStringLiteral("(view model)");
    // The backend's state comes first: until it is reachable, it decides the chip, the button and
    // the dialog text. The second row shows the exception, where a failed check still colours the
    // chip as an error. Once reachable, a disabled policy comes next; a trusted device then counts
    // as done even though the client has verified nothing, and it keeps the plain background
    // instead of the green one.
    const std::vector<Case> cases = {
        {B::idle, true, false, {}, "检查中", ink, white, "检查中", false, "正在检查当前设备是否需要安全验证"},
        {B::checking, true, false, failed, "检查中", danger, white, "检查中", false, "正在检查当前设备是否需要安全验证"},
        {B::unreachable, true, false, {}, "连接失败", danger, dangerFill, "重新检查", true,
         "当前无法连接服务端，请先重新检查后再完成安全验证"},
        {B::reachable, false, false, {}, "无需验证", ink, white, "无需验证", false, vmText},
        {B::reachable, true, true, {}, "已完成", green, white, "重新验证", true, "当前设备已验证"},
        {B::reachable, true, false, {}, "未验证", ink, white, "开始验证", true, vmText},
        {B::reachable, true, false, LoginTurnstileClientState::verified(), "已完成", green, greenFill, "重新验证", true,
         vmText},
        {B::reachable, true, false, failed, "验证失败", danger, dangerFill, "重新验证", true, vmText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip.toStdString() + " / " + c.button.toStdString());
        LoginTurnstileInputs in;
        in.backend = c.backend;
        in.enabled = c.enabled;
        in.trusted = c.trusted;
        in.client = c.client;
        // Follows the policy, so no row has verification enabled without a widget address.
        in.hasWidgetURL = c.enabled;
        in.viewModelStatusText = vmText;
        const LoginTurnstileRow row = loginTurnstileRow(in);
        EXPECT_EQ(row.statusText, c.chip);
        EXPECT_EQ(row.statusColor, c.colour);
        EXPECT_EQ(row.statusBackground, c.fill);
        EXPECT_EQ(row.actionTitle, c.button);
        EXPECT_EQ(row.actionEnabled, c.actionEnabled);
        EXPECT_EQ(row.dialogStatusText, c.dialog);
    }
}

} // namespace
