// Signing in: the login security check, sign-in, registration with its
// verification code, the password reset and the remembered password. What
// each form accepts before anything is sent is in SignInRules.
//
// As in the rest of the account code, a result is applied only while the
// view model lives, and a cancelled request is never shown and never filed.
#include "viewmodel/AppViewModel.h"

#include "backend/AuthenticationServicing.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "storage/RememberedPasswordStore.h"
#include "viewmodel/AwaitedResult.h"
#include "viewmodel/FaultReports.h"
#include "viewmodel/SignInRules.h"

using namespace AccountFailures;
using namespace SignInRules;

namespace {

const QString kAuth = QStringLiteral("auth");

} // namespace

// --- Login Turnstile ---

bool AppViewModel::shouldShowLoginTurnstileSection() const
{
    // Rests on the enabled flag alone. Whether a check must still be passed before signing in is
    // asked separately, through requiresLoginTurnstileVerification.
    return m_loginTurnstilePolicy.loginTurnstileEnabled;
}

bool AppViewModel::loginTurnstileAlreadyTrusted() const
{
    return SignInRules::turnstileAlreadyTrusted(m_loginTurnstilePolicy);
}

bool AppViewModel::requiresLoginTurnstileVerification() const
{
    return SignInRules::requiresTurnstileVerification(m_loginTurnstilePolicy);
}

std::optional<QUrl> AppViewModel::loginTurnstileWidgetURL() const
{
    return SignInRules::turnstileWidgetURL(m_loginTurnstilePolicy, currentBackendBaseURL());
}

QString AppViewModel::loginTurnstileStatusText() const
{
    return SignInRules::turnstileStatusText(m_loginTurnstilePolicy, m_loginTurnstileClientState);
}

// A token already obtained survives a policy update while the check is still needed: with trusted
// false and required true nothing is cleared. If the install is trusted, or the check is not
// required, the pending token is dropped and the client state goes back to idle.
void AppViewModel::applyRemoteAuthPolicy(const RemoteAuthPolicy& policy)
{
    setLoginTurnstilePolicy(policy);
    if (policy.loginTurnstileTrustedForCurrentInstall || !policy.loginTurnstileRequiredForCurrentInstall)
        clearLoginTurnstileVerification(true);
}

// Accepts the token the widget hands back and keeps it for the next loginLocalAccount call.
// Nothing is sent to the server here.
void AppViewModel::completeLoginTurnstileVerification(const QString& token)
{
    const QString trimmed = TextUtils::trimmed(token);
    // A token of spaces only trims to empty and counts as a failed check. Any earlier token is
    // dropped too, so the failed state and a usable token never stand side by side.
    if (trimmed.isEmpty()) {
        m_state.account.pendingLoginTurnstileToken.reset();
        setLoginTurnstileClientState(LoginTurnstileClientState::failed(QStringLiteral("安全验证失败，请重新验证")));
        return;
    }
    m_state.account.pendingLoginTurnstileToken = trimmed;
    setLoginTurnstileClientState(LoginTurnstileClientState::verified());
    // Removes a message left by an earlier attempt, such as the one loginLocalAccount sets when
    // the check has not been done.
    setErrorText(std::nullopt);
}

void AppViewModel::expireLoginTurnstileVerification(const QString& message)
{
    m_state.account.pendingLoginTurnstileToken.reset();
    setLoginTurnstileClientState(LoginTurnstileClientState::failed(message));
}

void AppViewModel::resetLoginTurnstileVerification()
{
    clearLoginTurnstileVerification(true);
}

// Despite its name, resetPolicyState touches the client state and not m_loginTurnstilePolicy. With
// false only the token goes and the displayed state stays as it was, which is what a successful
// sign-in asks for.
void AppViewModel::clearLoginTurnstileVerification(bool resetPolicyState)
{
    m_state.account.pendingLoginTurnstileToken.reset();
    if (resetPolicyState)
        setLoginTurnstileClientState(LoginTurnstileClientState::idle());
}

// Recognises a rejected check by the wording of the server's message, so it depends on that phrase
// surviving normalizedServerErrorMessage. Other exception types and other kinds of
// AuthenticationError leave the token and the state alone.
void AppViewModel::handleLoginTurnstileFailureIfNeeded(const std::exception& error)
{
    const auto* authentication = dynamic_cast<const AuthenticationError*>(&error);
    if (!authentication || authentication->kind() != AuthenticationError::Kind::requestFailed)
        return;
    const QString normalized = normalizedServerErrorMessage(authentication->message());
    if (normalized.contains(QStringLiteral("安全验证")))
        expireLoginTurnstileVerification(normalized);
}

// --- Sign-in, registration and password reset ---

QCoro::Task<VerificationChallenge> AppViewModel::sendVerificationCode(QString email, VerificationPurpose purpose)
{
    const QString trimmed = TextUtils::trimmed(email);
    if (const std::optional<QString> refusal = verificationCodeRequestRefusal(trimmed))
        throw AuthenticationError::requestFailed(*refusal);
    QPointer<AppViewModel> self(this);
    if (!co_await ensureRemoteServerReachableForAuthentication())
        throw AuthenticationError::requestFailed(QStringLiteral("当前无法连接 Quillorbit 服务"));
    const std::unique_ptr<AuthenticationServicing> client = authenticationService();
    QCoro::Task<VerificationChallenge> request = client->sendVerificationCode(trimmed, purpose);
    Attempt<VerificationChallenge> sent = co_await attempt(std::move(request));
    // A challenge that arrived is returned even if the view model is gone, since handing it over
    // touches no member.
    if (sent.value)
        co_return *sent.value;
    // The exception is held as a pointer so that it can be inspected for reporting and then
    // rethrown unchanged. Reporting needs the view model; the rethrow does not, so the caller
    // hears of the failure either way.
    const std::exception_ptr failure = sent.failure;
    if (self) {
        withFailure(failure, [&](const std::exception& error) {
            if (shouldAutoReportAuthenticationFailure(error))
                reportFault(FaultCatalog::verificationSend(),
                            {{QStringLiteral("purpose"), rawValue(purpose)}, {QStringLiteral("error"), errorDescription(error)}});
        });
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> AppViewModel::registerLocalAccount(QString confirmPassword, QString verificationCode,
                                                 std::optional<QString> challengeID, std::optional<QString> emailText,
                                                 std::optional<QString> passwordText)
{
    setErrorText(std::nullopt);
    // The fallback applies only when the argument is absent. An email passed as an empty string
    // stays empty and goes to registrationRefusal as such, without being replaced by the stored
    // one. The password is taken untrimmed, because spaces may belong to it.
    const QString email = TextUtils::trimmed(emailText.value_or(m_preferences.email));
    const QString password = passwordText.value_or(m_password);
    if (const std::optional<QString> refusal =
            registrationRefusal(email, password, confirmPassword, verificationCode, challengeID)) {
        setErrorText(refusal);
        co_return;
    }

    // Taken only after the form has been accepted, so the early return above has no spinner to
    // release. From here on finishSignInRequest is responsible for letting it go.
    holdAuthLoading();
    const std::unique_ptr<AuthenticationServicing> client = authenticationService();
    // Dereferencing challengeID relies on registrationRefusal having turned away an absent one.
    // The client is a local of this coroutine, so it stays alive until the awaited request has
    // settled.
    QCoro::Task<AuthSession> request = client->register_(email, password, m_preferences.acceptedTerms, *challengeID,
                                                         TextUtils::trimmed(verificationCode));
    const std::function<void(const std::exception&)> failed = [this](const std::exception& error) {
        showSignInFailure(error, FaultCatalog::registration(), QStringLiteral("注册"));
    };
    co_await finishSignInRequest(std::move(request), email, password, QStringLiteral("服务端注册成功"), {}, failed);
}

void AppViewModel::startLoginLocalAccount()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. This gives callers that cannot await a plain entry point, and the outcome reaches
    // them through the view model's state.
    loginLocalAccount();
}

QCoro::Task<> AppViewModel::loginLocalAccount()
{
    setErrorText(std::nullopt);
    // Email and password are copied before the first suspension, so edits made while the request
    // runs do not alter what is sent or what is later stored.
    const QString email = TextUtils::trimmed(m_preferences.email);
    const QString password = m_password;
    std::optional<QString> refusal = signInRefusal(email, password);
    // The check is looked at only once the email and password have passed, so a form error is
    // shown ahead of the request to verify.
    if (!refusal && requiresLoginTurnstileVerification() && isBlankOrAbsent(m_state.account.pendingLoginTurnstileToken))
        refusal = QStringLiteral("请先完成安全验证");
    if (refusal) {
        setErrorText(refusal);
        co_return;
    }

    holdAuthLoading();
    // The token is copied so that the failure handler can tell the one sent from one obtained
    // while the request was running.
    const std::optional<QString> token = m_state.account.pendingLoginTurnstileToken;
    const std::unique_ptr<AuthenticationServicing> client = authenticationService();
    QCoro::Task<AuthSession> request = client->login(email, password, token);
    const std::function<void()> signedIn = [this] { clearLoginTurnstileVerification(false); };
    const std::function<void(const std::exception&)> failed = [this, token](const std::exception& error) {
        // Must run before the token comparison below. If the server refused the check, this drops
        // the token and sets the failed state with the server's message; the comparison then finds
        // no match and does not overwrite that state with idle.
        handleLoginTurnstileFailureIfNeeded(error);
        // The server has seen the token and will not take it again.
        if (token && !neverReachedServer(error) && m_state.account.pendingLoginTurnstileToken == token) {
            // Reached when the sent token "A" is still pending, for instance after a wrong
            // password. A newer token "B" is kept, and so is "A" itself if the request never got
            // to the server, so a retry can use it.
            m_state.account.pendingLoginTurnstileToken.reset();
            if (requiresLoginTurnstileVerification())
                setLoginTurnstileClientState(LoginTurnstileClientState::idle());
        }
        showSignInFailure(error, FaultCatalog::login(), QStringLiteral("登录"));
    };
    co_await finishSignInRequest(std::move(request), email, password, QStringLiteral("服务端登录成功"), signedIn, failed);
}

// The caller holds the auth spinner; it is let go here once the request is
// settled (and the view model still exists).
QCoro::Task<> AppViewModel::finishSignInRequest(QCoro::Task<AuthSession> request, QString email, QString password,
                                                QString statusText, std::function<void()> onSession,
                                                std::function<void(const std::exception&)> onFailure)
{
    // Guards every use of members after a suspension. The callbacks capture the view model
    // directly, so they may be called only after this pointer has been checked.
    QPointer<AppViewModel> self(this);
    const Attempt<AuthSession> answer = co_await attempt(std::move(request));
    if (!self)
        co_return;
    if (answer.value) {
        // onSession may be empty, as in registration, and is tested first. onFailure is called
        // without a test, so callers must supply one.
        if (onSession)
            onSession();
        co_await completeInteractiveSignIn(*answer.value, email, password, statusText);
        // Completing the sign-in suspends again, so the earlier check no longer holds and has to
        // be repeated before the spinner is touched.
        if (!self)
            co_return;
    } else {
        withFailure(answer.failure, [&](const std::exception& error) {
            // A cancelled request skips the message but still reaches the release below, so the
            // spinner does not stay on.
            if (!isCancellation(error))
                onFailure(error);
        });
    }
    releaseAuthLoading();
}

// The password remembered is the one that was sent, not whatever the field
// holds by now.
QCoro::Task<> AppViewModel::completeInteractiveSignIn(AuthSession session, QString email, QString password,
                                                      QString statusText)
{
    syncRememberedPassword(email, password);
    applyAuthenticatedSession(session, statusText);
    // The spinner held by the caller stays on through this loading step too. No member is used
    // after the await, which leaves the lifetime check to finishSignInRequest.
    co_await hydrateRemoteBootstrapIfNeeded(QStringLiteral("interactive"), true, true);
}

void AppViewModel::showSignInFailure(const std::exception& error, const FaultKind& fault, const QString& action)
{
    if (shouldAutoReportAuthenticationFailure(error))
        reportFault(fault, {{QStringLiteral("error"), errorDescription(error)}});
    // Shown whether or not the fault was reported; the test above decides only about reporting.
    setErrorText(authenticationFailureMessage(error, action));
}

QCoro::Task<> AppViewModel::resetPassword(QString email, QString newPassword, QString confirmPassword,
                                          QString verificationCode, std::optional<QString> challengeID)
{
    const QString trimmed = TextUtils::trimmed(email);
    if (const std::optional<QString> refusal =
            passwordResetRefusal(trimmed, newPassword, confirmPassword, verificationCode, challengeID))
        throw AuthenticationError::requestFailed(*refusal);
    QPointer<AppViewModel> self(this);
    if (!co_await ensureRemoteServerReachableForAuthentication())
        throw AuthenticationError::requestFailed(QStringLiteral("当前无法连接 Quillorbit 服务"));
    const std::unique_ptr<AuthenticationServicing> client = authenticationService();
    QCoro::Task<> request =
        client->resetPassword(trimmed, newPassword, *challengeID, TextUtils::trimmed(verificationCode));
    const Failure answer = co_await attempt(std::move(request));
    const std::exception_ptr failure = answer.error;
    // Without the view model there is no local state to update, but the caller must still learn
    // whether the reset succeeded.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (failure) {
        withFailure(failure, [&](const std::exception& error) {
            if (shouldAutoReportAuthenticationFailure(error))
                reportFault(FaultCatalog::passwordReset(), {{QStringLiteral("error"), errorDescription(error)}});
        });
        std::rethrow_exception(failure);
    }
    // The saved password is now outdated only if it belongs to the account that was reset. Both
    // sides are normalised, so differences that normalizedEmail removes do not hide a match. The
    // password field is emptied whichever account it was.
    if (normalizedEmail(trimmed) == normalizedEmail(m_preferences.email))
        clearRememberedPassword();
    setPassword(QString());
    setErrorText(std::nullopt);
}

// Switching the option off forgets the saved password but leaves the field as typed. Switching it
// on fills the field only when it is empty, so typed text is never replaced by the saved password.
void AppViewModel::handleRememberPasswordPreferenceChanged()
{
    if (!m_preferences.rememberPassword) {
        clearRememberedPassword();
        return;
    }
    const QString remembered = loadRememberedPasswordIfNeeded();
    if (m_password.isEmpty() && !remembered.isEmpty())
        setPassword(remembered);
}

void AppViewModel::syncRememberedPassword(const QString& email, const QString& password)
{
    const QString normalized = normalizedEmail(email);
    // Without an email there is no key to save under. This return comes before the preference is
    // looked at, so an existing saved password is left alone as well.
    if (normalized.isEmpty())
        return;
    if (!m_preferences.rememberPassword) {
        // Signing in with the option off also removes a password saved earlier, for whichever
        // email it was stored.
        clearRememberedPassword();
        return;
    }
    m_services.rememberedPasswordStore->save(password, normalized);
    // The password is to live in the store alone, so a copy still held in the preferences is
    // emptied. The test avoids a preferences update when there is nothing to remove.
    if (!m_preferences.rememberedPassword.isEmpty())
        updatePreferences([](AppPreferences& preferences) { preferences.rememberedPassword.clear(); });
    debugLog(kAuth, QStringLiteral("remembered password saved email=") + normalized);
}

// Clears both places a password can be held, the store and the preferences field. The password
// field on the form is not touched; callers that want it empty do that themselves, as
// resetPassword does.
void AppViewModel::clearRememberedPassword()
{
    m_services.rememberedPasswordStore->clear();
    if (!m_preferences.rememberedPassword.isEmpty())
        updatePreferences([](AppPreferences& preferences) { preferences.rememberedPassword.clear(); });
    debugLog(kAuth, QStringLiteral("remembered password cleared email=") + normalizedEmail(m_preferences.email));
}
