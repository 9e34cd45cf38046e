/*
 * Runs the sign-in form's submissions, verification codes, password reset, legal texts, security
 * check and required-update button. A request starts in the view model, which returns an id.
 * whenFinished stores a callback under that id, and handleRequestFinished later looks it up and
 * runs it once. A result therefore has to arrive after the start call has returned and its
 * callback is stored. Code requests also capture a generation counter, so a late reply for an
 * outdated form changes nothing but the busy flag.
 */
#include "mainwindow/SetupWindowController.h"

#include "core/TextUtils.h"

// The sign-in form's requests and dialogs. Each request runs in the view
// model and ends in exactly one requestFinished, so the busy flags set here
// are always cleared again.

namespace {
// Shared by registration and password reset, and shown only after a send succeeded for the current
// generation. The 30 minutes are wording; these flows do not time the code.
const QString codeSentText = QStringLiteral("验证码已发送，30 分钟内有效");

// Keeps "no code was requested" apart from an id: without a challenge the view model receives
// nullopt, not an empty string.
std::optional<QString> challengeId(const std::optional<VerificationChallenge>& challenge)
{
    return challenge ? std::optional<QString>(challenge->challengeID) : std::nullopt;
}
} // namespace

// Stores the callback for one request. Registering the same id again replaces the earlier
// callback, which then never runs.
void SetupWindowController::whenFinished(int id,
                                         std::function<void(bool, const VerificationChallenge&, const QString&)> done)
{
    m_pendingRequests[id] = std::move(done);
}

void SetupWindowController::handleRequestFinished(int id, bool succeeded, const VerificationChallenge& challenge,
                                                  const QString& failure)
{
    // An id without a callback is ignored, so results of requests started elsewhere and repeated
    // reports pass through harmlessly.
    const auto found = m_pendingRequests.find(id);
    if (found == m_pendingRequests.end())
        return;
    // Taken out of the map before it runs: the callback may start and register another request,
    // which changes the map while this one is still executing.
    const auto done = std::move(found->second);
    m_pendingRequests.erase(found);
    done(succeeded, challenge, failure);
}

// --- Submission ---

void SetupWindowController::submitAuth()
{
    // A second click is refused silently while this form's submission runs or the view model
    // reports auth work of its own.
    if (!m_viewModel || m_isSubmittingAuth || m_viewModel->isAuthLoading())
        return;
    // Only registration needs the accepted terms; a sign-in goes on without them. The refusal
    // returns before the busy flag is set, as no callback would clear it.
    if (m_authMode == AuthMode::register_ && !m_viewModel->preferences().acceptedTerms) {
        m_viewModel->setErrorText(QStringLiteral("请先勾选同意用户协议与隐私政策"));
        return;
    }
    setIsSubmittingAuth(true);
    // The request is chosen now: a switch of the form during the backend
    // check does not turn a registration into a sign-in.
    const int id = m_authMode == AuthMode::login
                       ? m_viewModel->startSignInSubmission()
                       : m_viewModel->startRegistrationSubmission(m_registerEmail, m_confirmPassword,
                                                                  m_registerVerificationCode,
                                                                  challengeId(m_registerVerificationChallenge));
    // The outcome is not used here; the callback only frees the form for the next submission.
    whenFinished(id, [this](bool, const VerificationChallenge&, const QString&) { setIsSubmittingAuth(false); });
}

// Requests a code for the registration address. On success it keeps the challenge, whose id
// submitAuth later sends together with the typed code.
void SetupWindowController::sendRegisterVerificationCode()
{
    if (!m_viewModel || m_isSendingRegisterVerificationCode || m_viewModel->isAuthLoading())
        return;
    // Messages of the previous attempt go first, so whatever shows afterwards belongs to this
    // send.
    m_viewModel->setErrorText(std::nullopt);
    setRegisterVerificationStatusText(std::nullopt);
    setIsSendingRegisterVerificationCode(true);
    // Captured by value to be compared when the reply comes. Sent at generation 4 and answered at
    // 5, the reply stores no challenge and shows no text.
    const quint64 generation = m_registerCodeGeneration;
    const int id = m_viewModel->startSendVerificationCode(m_registerEmail, VerificationPurpose::register_);
    whenFinished(id, [this, generation](bool succeeded, const VerificationChallenge& challenge, const QString& failure) {
        // A result for an address no longer in the field, or for a form left meanwhile, is dropped.
        if (generation == m_registerCodeGeneration) {
            if (succeeded) {
                setRegisterVerificationChallenge(challenge);
                setRegisterVerificationStatusText(codeSentText);
            } else if (!failure.isEmpty() && m_viewModel) {
                // A failure without text shows nothing, which leaves the error line as it was.
                m_viewModel->setErrorText(failure);
            }
        }
        // Outside the generation check on purpose: a dropped reply must still clear the flag, or
        // the guard at the top would refuse every later send.
        setIsSendingRegisterVerificationCode(false);
    });
}

// --- Forgot password ---

void SetupWindowController::openForgotPasswordDialog()
{
    // Prepares the dialog completely before showing it: a new draft, no challenge, no texts and
    // masked fields.
    if (!m_viewModel)
        return;
    PasswordResetDraft draft;
    // Starts from the saved address. The rest of the draft is default-made, so passwords and a
    // code typed in an earlier opening do not come back.
    draft.email = m_viewModel->preferences().email;
    setForgotPasswordDraft(draft);
    setForgotPasswordChallenge(std::nullopt);
    setForgotPasswordStatusText(std::nullopt);
    setForgotPasswordErrorText(std::nullopt);
    maskForgotPasswordFields();
    // Results of requests from an earlier opening belong to that one.
    ++m_forgotPasswordCodeGeneration;
    setShowsForgotPasswordDialog(true);
}

// Reacts to a changed address only; typing a password or the code leaves the challenge alone. The
// comparison is exact, so even an added space counts as another address.
void SetupWindowController::forgotPasswordDraftDidChange()
{
    if (m_forgotPasswordDraft.email == m_forgotPasswordSeenEmail)
        return;
    m_forgotPasswordSeenEmail = m_forgotPasswordDraft.email;
    // A challenge belongs to the address it was requested for. Raising the counter also outdates a
    // send still running, and typing the old address again does not revive it: a new code is
    // needed.
    ++m_forgotPasswordCodeGeneration;
    setForgotPasswordChallenge(std::nullopt);
    setForgotPasswordStatusText(std::nullopt);
}

void SetupWindowController::sendForgotPasswordVerificationCode()
{
    // Sending a code and submitting the reset exclude each other, because the submission uses the
    // challenge that a running send may be about to replace.
    if (!m_viewModel || m_isSendingForgotPasswordCode || m_isSubmittingForgotPasswordReset)
        return;
    setForgotPasswordErrorText(std::nullopt);
    setForgotPasswordStatusText(std::nullopt);
    setIsSendingForgotPasswordCode(true);
    // Taken after the guards and before the send, so an address edited while the request runs no
    // longer matches.
    const quint64 generation = m_forgotPasswordCodeGeneration;
    const int id = m_viewModel->startSendVerificationCode(m_forgotPasswordDraft.email, VerificationPurpose::passwordReset);
    whenFinished(id, [this, generation](bool succeeded, const VerificationChallenge& challenge, const QString& failure) {
        if (generation == m_forgotPasswordCodeGeneration) {
            if (succeeded) {
                setForgotPasswordChallenge(challenge);
                setForgotPasswordStatusText(codeSentText);
            } else if (!failure.isEmpty()) {
                // Failures show in the dialog's own error line, while registration uses the view
                // model's error text.
                setForgotPasswordErrorText(failure);
            }
        }
        // Cleared for dropped replies too; this flag blocks both another send and the reset
        // itself.
        setIsSendingForgotPasswordCode(false);
    });
}

// Submits the draft with the current challenge. Success closes the dialog and leads back to
// signing in; failure keeps it open with the draft intact for another try.
void SetupWindowController::submitForgotPasswordReset()
{
    if (!m_viewModel || m_isSendingForgotPasswordCode || m_isSubmittingForgotPasswordReset)
        return;
    setForgotPasswordErrorText(std::nullopt);
    setForgotPasswordStatusText(std::nullopt);
    setIsSubmittingForgotPasswordReset(true);
    // One copy serves both the request and its callback, so they speak of the same address even if
    // the draft is edited meanwhile.
    const PasswordResetDraft sent = m_forgotPasswordDraft;
    const int id = m_viewModel->startResetPassword(sent.email, sent.newPassword, sent.confirmPassword,
                                                   sent.verificationCode,
                                                   challengeId(m_forgotPasswordChallenge));
    whenFinished(id, [this, sent](bool succeeded, const VerificationChallenge&, const QString& failure) {
        if (succeeded) {
            setShowsForgotPasswordDialog(false);
            setForgotPasswordErrorText(std::nullopt);
            setForgotPasswordStatusText(std::nullopt);
            // The new password and its code have done their work.
            forgetPasswordResetSecrets();
            if (m_viewModel) {
                // The address whose password was reset, not what the field holds by now.
                const QString email = TextUtils::trimmed(sent.email);
                // Saves the address for the sign-in that follows; the next opening of this dialog
                // starts from it too. The lambda holds email by reference, so it has to run before
                // updatePreferences returns.
                m_viewModel->updatePreferences([&](AppPreferences& preferences) { preferences.email = email; });
                m_viewModel->presentAuthAlert(QStringLiteral("密码已重置"), QStringLiteral("请使用新密码重新登录。"), false);
            }
        } else if (!failure.isEmpty()) {
            setForgotPasswordErrorText(failure);
        }
        setIsSubmittingForgotPasswordReset(false);
    });
}

// --- Legal documents ---

void SetupWindowController::openLegalDocument(LegalDocumentKind kind)
{
    // The presented kind is optional: a value means that document is open, nullopt means none is.
    setPresentedLegalDocument(kind);
}

LegalDocumentText SetupWindowController::legalDocument(LegalDocumentKind kind) const
{
    // Filled by position: short title, title, subtitle, content. Reordering the members of
    // LegalDocumentText would swap the texts without a compile error.
    return {shortTitle(kind), title(kind), subtitle(kind), content(kind)};
}

void SetupWindowController::closeLegalDocument()
{
    setPresentedLegalDocument(std::nullopt);
}

// --- Security check ---

LoginTurnstileRow SetupWindowController::currentLoginTurnstileRow() const
{
    // Without a view model the row is built from default inputs, so the accessors below can be
    // read at any time.
    if (!m_viewModel)
        return loginTurnstileRow({});
    // Gathers everything the row depends on in one place; loginTurnstileRow alone decides on
    // texts, colours and whether the button works.
    LoginTurnstileInputs inputs;
    inputs.backend = m_viewModel->backendConnectionState();
    inputs.enabled = m_viewModel->shouldShowLoginTurnstileSection();
    inputs.trusted = m_viewModel->loginTurnstileAlreadyTrusted();
    inputs.client = m_viewModel->loginTurnstileClientState();
    inputs.hasWidgetURL = m_viewModel->loginTurnstileWidgetURL().has_value();
    inputs.viewModelStatusText = m_viewModel->loginTurnstileStatusText();
    return loginTurnstileRow(inputs);
}

// Each of these accessors builds the row anew. Nothing is cached, so there is no stored row to
// refresh when the view model changes.
QString SetupWindowController::loginTurnstileRowStatusText() const { return currentLoginTurnstileRow().statusText; }
QString SetupWindowController::loginTurnstileActionTitle() const { return currentLoginTurnstileRow().actionTitle; }
bool SetupWindowController::isLoginTurnstileActionEnabled() const { return currentLoginTurnstileRow().actionEnabled; }
QColor SetupWindowController::loginTurnstileStatusColor() const { return currentLoginTurnstileRow().statusColor; }
QColor SetupWindowController::loginTurnstileStatusBackground() const
{
    return currentLoginTurnstileRow().statusBackground;
}
QString SetupWindowController::loginTurnstileDialogStatusText() const
{
    return currentLoginTurnstileRow().dialogStatusText;
}

void SetupWindowController::openLoginTurnstileDialog()
{
    if (!m_viewModel || !isLoginTurnstileActionEnabled())
        return;
    // With the backend unreachable the same button means "try again": it repeats the availability
    // check and opens no dialog.
    if (m_viewModel->backendConnectionState() == BackendConnectionState::unreachable) {
        m_viewModel->retryLoginTurnstileAvailabilityCheck();
        return;
    }
    // Reset and renewed before the dialog shows, so it does not open on the result of an earlier
    // check.
    reloadLoginTurnstileWidget();
    setShowsLoginTurnstileDialog(true);
}

void SetupWindowController::closeLoginTurnstileDialog()
{
    setShowsLoginTurnstileDialog(false);
}

void SetupWindowController::reloadLoginTurnstileWidget()
{
    if (m_viewModel)
        m_viewModel->resetLoginTurnstileVerification();
    // A new UUID differs from the previous token, which is what makes TurnstileWidgetCoordinator
    // load an unchanged URL again.
    setLoginTurnstileReloadToken(QUuid::createUuid());
}

void SetupWindowController::handleLoginTurnstileWidgetEvent(const TurnstileWidgetEvent& event)
{
    if (!m_viewModel)
        return;
    switch (event.kind) {
    case TurnstileWidgetEvent::Kind::success:
        // The token is handed over before the dialog closes.
        m_viewModel->completeLoginTurnstileVerification(event.token);
        setShowsLoginTurnstileDialog(false);
        break;
    case TurnstileWidgetEvent::Kind::failed:
        // The dialog stays open and nothing reloads by itself. With the network down, an automatic
        // reload would fail, report and reload again without end.
        m_viewModel->expireLoginTurnstileVerification(event.message);
        break;
    case TurnstileWidgetEvent::Kind::expired:
        // Only the token is renewed here; reloadLoginTurnstileWidget would also reset the
        // verification that was just marked as expired.
        m_viewModel->expireLoginTurnstileVerification();
        setLoginTurnstileReloadToken(QUuid::createUuid());
        break;
    case TurnstileWidgetEvent::Kind::ready:
        break;
    }
}

// --- Required update ---

void SetupWindowController::openRequiredUpdateDownload()
{
    if (!m_viewModel)
        return;
    // Cleared first, so a refusal from an earlier click does not outlast a successful one.
    setRequiredUpdateErrorText(std::nullopt);
    // The panel covers the form's error line, so the refusal shows in the panel.
    if (!m_viewModel->openRequiredUpdateDownload())
        setRequiredUpdateErrorText(m_viewModel->errorText());
}
