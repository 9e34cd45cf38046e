/*
 * Holds the setup window's screen state and stands between its view and the view model. View model
 * signals enter through the constructor's connections, and the handlers then adjust dialogs,
 * focus, parked credentials and pending tasks. User actions go the other way, as calls on the view
 * model or as a choice of which sheet to show. Work that must wait for the current event goes
 * through the scheduler and tests the state again when it runs. Generation counters mark
 * verification-code requests whose form has since been emptied or changed.
 */
#include "mainwindow/SetupWindowController.h"

#include "diagnostics/DebugLog.h"
#include "diagnostics/StartupTrace.h"
#include "models/AnswerOptions.h"

#include <algorithm>

SetupWindowController::SetupWindowController(AppViewModel& viewModel, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_viewModel(&viewModel), m_scheduler(scheduler), m_seenPreferences(viewModel.preferences()),
      m_startupTrace([](const QString& message) { appendStartupBootstrapLog(message); })
{
    connect(&viewModel, &AppViewModel::isSignedInChanged, this, &SetupWindowController::handleSignedInChanged);
    connect(&viewModel, &AppViewModel::preferencesChanged, this, &SetupWindowController::handlePreferencesChanged);
    // Connected after the handler on purpose: Qt calls slots in connection order, so listeners of
    // this forwarded signal find the handler's work already done.
    connect(&viewModel, &AppViewModel::preferencesChanged, this, &SetupWindowController::signInPreferencesChanged);
    // What the read-outs depend on: the preparation group (mode, states,
    // materials, imports, permissions, audio source), the error and the sheet.
    for (auto source : {&AppViewModel::preparationChanged, &AppViewModel::errorTextChanged,
                        &AppViewModel::showsPermissionSheetChanged})
        connect(&viewModel, source, this, &SetupWindowController::screenChanged);
    // The cards' model follows the read-outs, row by row.
    connect(this, &SetupWindowController::screenChanged, this, [this] { m_modeCards.set(modeCards()); });
    // The connection above only reacts to later changes, so the cards are filled once by hand.
    m_modeCards.set(modeCards());
    connect(&viewModel, &AppViewModel::showsPermissionSheetChanged, this,
            &SetupWindowController::handlePermissionSheetChanged);
    connect(&viewModel, &AppViewModel::requestFinished, this, &SetupWindowController::handleRequestFinished);
    connect(&viewModel, &AppViewModel::loginTurnstileChanged, this, &SetupWindowController::loginTurnstileRowChanged);
    connect(&viewModel, &AppViewModel::backendConnectionStateChanged, this,
            &SetupWindowController::loginTurnstileRowChanged);
    connect(&viewModel, &AppViewModel::requiredUpdatePromptChanged, this,
            [this] { setRequiredUpdateErrorText(std::nullopt); });
}

SetupWindowController::~SetupWindowController()
{
    // The pending check captures this controller and must not run after it.
    m_postLoginPermissionCheckTask.cancel();
}

// --- Lifecycle ---

void SetupWindowController::handleAppear()
{
    if (!m_viewModel)
        return;
    const bool signedIn = m_viewModel->isSignedIn();
    if (m_startupTrace)
        m_startupTrace(QStringLiteral("SetupWindowView.onAppear signedIn=") +
                       (signedIn ? QStringLiteral("true") : QStringLiteral("false")));
    // Parks the credentials of the login form, so that authModeDidChange has values to restore
    // when that form returns.
    m_cachedLoginEmail = m_viewModel->preferences().email;
    m_cachedLoginPassword = m_viewModel->password();
    focusInitialField();
    if (signedIn)
        schedulePostLoginPermissionCheck();
}

void SetupWindowController::handleDisappear()
{
    m_postLoginPermissionCheckTask.cancel();
}

void SetupWindowController::focusInitialField()
{
    if (!m_viewModel)
        return;
    // Deferred, with the sign-in state read when the call runs: a sign-in that completes in
    // between clears the focus instead of putting it on the e-mail field.
    m_scheduler.later(this, [this] {
        if (!m_viewModel)
            return;
        setFocusedField(m_viewModel->isSignedIn() ? std::nullopt : std::optional<FormField>(FormField::email));
    });
}

void SetupWindowController::schedulePostLoginPermissionCheck()
{
    // Cancelling first leaves one check pending however often this is called, and each call
    // restarts the full delay. For example, an appearance followed at once by a sign-in signal
    // leads to one check, not two.
    m_postLoginPermissionCheckTask.cancel();
    m_postLoginPermissionCheckTask = m_scheduler.after(postLoginPermissionCheckDelay, this, [this] {
        // The user may have signed out during the delay.
        if (m_viewModel && m_viewModel->isSignedIn())
            m_viewModel->performPostLoginPermissionCheck();
    });
}

void SetupWindowController::handleSignedInChanged()
{
    if (m_viewModel->isSignedIn()) {
        setShowsLoginTurnstileDialog(false);
        // Dialogs of the signed-out screen would otherwise stay over the new content.
        setPresentedLegalDocument(std::nullopt);
        // This does nothing while a reset request is running; closeForgotPasswordDialogIfSignedIn
        // closes the dialog in that case.
        closeForgotPasswordDialog();
        // A registration that signed in has used its password and code.
        forgetRegistrationSecrets();
        schedulePostLoginPermissionCheck();
    } else {
        // A check scheduled for the previous sign-in must not run on the signed-out screen.
        m_postLoginPermissionCheckTask.cancel();
        // The next person at this computer finds no secret of the account
        // just left in the forms; a remembered password comes back through
        // the view model alone.
        forgetRegistrationSecrets();
        forgetPasswordResetSecrets();
        // The account just left is the one to sign in with again: parked
        // values from before the sign-in would blank its address on 登录.
        m_cachedLoginEmail = m_viewModel->preferences().email;
        m_cachedLoginPassword = m_viewModel->password();
        focusInitialField();
    }
}

void SetupWindowController::handlePermissionSheetChanged()
{
    // The window is asked to come forward only when the sheet opens during a running session; the
    // sheet closing, or opening without a session, emits nothing.
    if (m_viewModel && m_viewModel->showsPermissionSheet() && m_viewModel->isSessionRunning())
        Q_EMIT windowForwardRequested();
}

void SetupWindowController::handlePreferencesChanged()
{
    // The snapshot is replaced before any reaction. If a reaction changes a preference and this
    // slot is entered again, the inner call compares with the new values and does not handle the
    // outer change a second time.
    const AppPreferences previous = std::exchange(m_seenPreferences, m_viewModel->preferences());
    const AppPreferences& now = m_seenPreferences;
    if (previous.rememberPassword != now.rememberPassword)
        m_viewModel->handleRememberPasswordPreferenceChanged();
    if (previous.mode != now.mode) {
        setShowsSourceLanguagePicker(false);
        setShowsTargetLanguagePicker(false);
    }
    // A challenge belongs to the address it was sent for, so a changed address drops it together
    // with its status line.
    if (previous.email != now.email && m_authMode == AuthMode::register_) {
        setRegisterVerificationChallenge(std::nullopt);
        setRegisterVerificationStatusText(std::nullopt);
    }
}

// --- Sign-in form ---

void SetupWindowController::setSignInEmail(const QString& email)
{
    if (m_viewModel)
        m_viewModel->updatePreferences([&](AppPreferences& preferences) { preferences.email = email; });
}

void SetupWindowController::setRememberPassword(bool remember)
{
    if (m_viewModel)
        m_viewModel->updatePreferences([&](AppPreferences& preferences) { preferences.rememberPassword = remember; });
}

void SetupWindowController::setAutoLogin(bool autoLogin)
{
    if (m_viewModel)
        m_viewModel->updatePreferences([&](AppPreferences& preferences) { preferences.autoLogin = autoLogin; });
}

void SetupWindowController::setAcceptedTerms(bool accepted)
{
    if (m_viewModel)
        m_viewModel->updatePreferences([&](AppPreferences& preferences) { preferences.acceptedTerms = accepted; });
}

// Expects m_authMode to hold the new mode already. Both forms share the view model's password, so
// entering registration parks the login values and blanks that password, and returning to login
// puts the parked values back.
void SetupWindowController::authModeDidChange()
{
    if (!m_viewModel)
        return;
    m_viewModel->setErrorText(std::nullopt);
    setShowsLoginTurnstileDialog(false);
    setPresentedLegalDocument(std::nullopt);
    // Each form starts without the other's confirmation, code and shown passwords.
    forgetRegistrationSecrets();
    if (m_authMode == AuthMode::register_) {
        // The login e-mail stays stored: the registration form edits its own.
        m_cachedLoginEmail = m_viewModel->preferences().email;
        m_cachedLoginPassword = m_viewModel->password();
        setRegisterEmail(QString());
        m_viewModel->setPassword(QString());
    } else {
        // The comparison avoids a preferences update, and the signals that follow from one, when
        // the address is unchanged.
        if (m_viewModel->preferences().email != m_cachedLoginEmail)
            m_viewModel->updatePreferences([&](AppPreferences& preferences) { preferences.email = m_cachedLoginEmail; });
        m_viewModel->setPassword(m_cachedLoginPassword);
    }
    focusInitialField();
}

void SetupWindowController::registerEmailDidChange()
{
    // The counter rises before the mode test, so a code requested for the earlier address is
    // outdated whichever form is showing.
    ++m_registerCodeGeneration;
    if (m_authMode != AuthMode::register_)
        return;
    setRegisterVerificationChallenge(std::nullopt);
    setRegisterVerificationStatusText(std::nullopt);
}

void SetupWindowController::toggleSecureFieldReveal(SecureFieldRevealKey key)
{
    // The change is made on a copy and handed to the setter, as in the two masking methods below,
    // so the member is never edited in place.
    std::vector<SecureFieldRevealKey> revealed = m_revealedSecureFields;
    const auto found = std::find(revealed.begin(), revealed.end(), key);
    if (found == revealed.end())
        revealed.push_back(key);
    else
        revealed.erase(found);
    setRevealedSecureFields(std::move(revealed));
}

bool SetupWindowController::isSecureFieldRevealed(SecureFieldRevealKey key) const
{
    return std::find(m_revealedSecureFields.begin(), m_revealedSecureFields.end(), key) != m_revealedSecureFields.end();
}

SecureFieldReveals SetupWindowController::revealedSecureFieldsForView() const
{
    // These values are matched by position, so their order has to follow that of the returned
    // type.
    return {isSecureFieldRevealed(SecureFieldRevealKey::authPassword),
            isSecureFieldRevealed(SecureFieldRevealKey::authConfirmPassword),
            isSecureFieldRevealed(SecureFieldRevealKey::forgotPassword),
            isSecureFieldRevealed(SecureFieldRevealKey::forgotConfirmPassword)};
}

void SetupWindowController::leaveField(FormField field)
{
    // Only the field that still has the focus may clear it. If another field has taken the focus
    // before the old one reports leaving, the late report changes nothing.
    if (m_focusedField == field)
        setFocusedField(std::nullopt);
}

void SetupWindowController::resetSecureFieldVisibility()
{
    std::vector<SecureFieldRevealKey> revealed = m_revealedSecureFields;
    // Masks the sign-in and registration fields only. The reset dialog's two fields stay as they
    // are and have their own method.
    std::erase_if(revealed, [](SecureFieldRevealKey key) {
        return key == SecureFieldRevealKey::authPassword || key == SecureFieldRevealKey::authConfirmPassword;
    });
    setRevealedSecureFields(std::move(revealed));
}

void SetupWindowController::closeForgotPasswordDialog()
{
    // While a code is being sent or a reset submitted the dialog stays open, so the request can
    // still show its result there. Callers cannot assume that it is closed afterwards.
    if (!m_showsForgotPasswordDialog || m_isSendingForgotPasswordCode || m_isSubmittingForgotPasswordReset)
        return;
    setShowsForgotPasswordDialog(false);
    setForgotPasswordStatusText(std::nullopt);
    setForgotPasswordErrorText(std::nullopt);
    maskForgotPasswordFields();
}

// Empties the confirmation, the code and its challenge, but not the password, which lives in the
// view model; authModeDidChange replaces that one itself.
void SetupWindowController::forgetRegistrationSecrets()
{
    // A code still on its way belongs to the form just emptied.
    ++m_registerCodeGeneration;
    setConfirmPassword(QString());
    setRegisterVerificationCode(QString());
    setRegisterVerificationChallenge(std::nullopt);
    setRegisterVerificationStatusText(std::nullopt);
    resetSecureFieldVisibility();
}

void SetupWindowController::forgetPasswordResetSecrets()
{
    // Outdates a code request still under way, as the registration counter does for its form.
    ++m_forgotPasswordCodeGeneration;
    // Starting from an empty draft and copying back the address alone means that a field added to
    // the draft later is forgotten by default.
    PasswordResetDraft draft;
    draft.email = m_forgotPasswordDraft.email;
    setForgotPasswordDraft(draft);
    setForgotPasswordChallenge(std::nullopt);
    maskForgotPasswordFields();
}

void SetupWindowController::maskForgotPasswordFields()
{
    std::vector<SecureFieldRevealKey> revealed = m_revealedSecureFields;
    std::erase_if(revealed, [](SecureFieldRevealKey key) {
        return key == SecureFieldRevealKey::forgotPassword || key == SecureFieldRevealKey::forgotConfirmPassword;
    });
    setRevealedSecureFields(std::move(revealed));
}

// A request that was running when the user became signed in closes the dialog once it ends.
void SetupWindowController::closeForgotPasswordDialogIfSignedIn()
{
    if (m_viewModel && m_viewModel->isSignedIn())
        closeForgotPasswordDialog();
}

// --- Language row ---

void SetupWindowController::toggleSourceLanguagePicker()
{
    // The other picker is closed first, so the two are never open together. The same order applies
    // in the target version below.
    setShowsTargetLanguagePicker(false);
    setShowsSourceLanguagePicker(!m_showsSourceLanguagePicker);
}

void SetupWindowController::toggleTargetLanguagePicker()
{
    setShowsSourceLanguagePicker(false);
    setShowsTargetLanguagePicker(!m_showsTargetLanguagePicker);
}

void SetupWindowController::closeLanguagePickers()
{
    setShowsSourceLanguagePicker(false);
    setShowsTargetLanguagePicker(false);
}

void SetupWindowController::selectLanguageLater(std::function<void(AppViewModel&)> select)
{
    // The pickers close even without a view model; only the choice itself is then dropped.
    closeLanguagePickers();
    if (!m_viewModel)
        return;
    // The dropdowns start closing before the choice changes what they show.
    m_scheduler.later(this, [this, select = std::move(select)] {
        // Tested again because the call runs later than the check above.
        if (m_viewModel)
            select(*m_viewModel);
    });
}

namespace {
std::optional<SupportedTranslationLanguage> languageAt(const std::vector<SupportedTranslationLanguage>& options,
                                                       int index)
{
    // With three options, 0 to 2 are valid, while -1 and 3 give no language and the callers just
    // close the pickers.
    if (index < 0 || size_t(index) >= options.size())
        return std::nullopt;
    return options[size_t(index)];
}
} // namespace

void SetupWindowController::chooseSourceLanguage(int index)
{
    // The index is resolved to a language now and passed on by value, so an option list that
    // changes before the deferred call cannot turn it into another language.
    const auto language = m_viewModel ? languageAt(m_viewModel->availableSourceLanguageOptions(), index) : std::nullopt;
    if (!language)
        return closeLanguagePickers();
    // Read at the moment of the choice for the same reason: a later mode change does not alter
    // which of the two methods is called.
    const bool drama = m_viewModel->preferences().mode == AppMode::drama;
    selectLanguageLater([language = *language, drama](AppViewModel& model) {
        if (drama)
            model.selectDramaSourceLanguage(language);
        else
            model.selectCurrentModeSourceLanguage(language);
    });
}

void SetupWindowController::chooseTargetLanguage(int index)
{
    const auto language = m_viewModel ? languageAt(m_viewModel->availableTargetLanguageOptions(), index) : std::nullopt;
    if (!language)
        return closeLanguagePickers();
    selectLanguageLater([language = *language](AppViewModel& model) { model.selectCurrentModeTargetLanguage(language); });
}

void SetupWindowController::chooseDramaAutomaticSourceLanguage()
{
    selectLanguageLater([](AppViewModel& model) { model.enableDramaAutomaticSourceLanguage(); });
}

// --- Mode cards, start and the preparation sheets ---

void SetupWindowController::selectModeFromCard(AppMode mode)
{
    // The mode stays fixed while a session is running.
    if (!m_viewModel || m_viewModel->isSessionRunning())
        return;
    m_viewModel->selectMode(mode);
}

void SetupWindowController::modifyMaterials()
{
    // Forcing a fresh upload skips the offer to reuse an earlier session, which
    // openPreparationFlow would otherwise make.
    if (m_viewModel)
        openPreparationFlow(m_viewModel->preferences().mode, true);
}

void SetupWindowController::openPreparationFlow(AppMode mode, bool forceFreshUpload)
{
    if (!m_viewModel)
        return;
    // Selected before the state is examined, so that the sheet and the view model agree on the
    // mode whichever branch follows.
    m_viewModel->selectMode(mode);
    if (forceFreshUpload) {
        m_viewModel->beginFreshPreparation(mode);
        setPreparationSheetMode(mode);
        return;
    }
    // The state alone is not enough: without a session to offer, the flow falls through to the
    // material sheet.
    if (m_viewModel->preparationState(mode) == PreparationStageState::reusable &&
        m_viewModel->currentPreparedSession(mode)) {
        setReusablePreparationSheetMode(mode);
        return;
    }
    setPreparationSheetMode(mode);
}

// The order of the tests matters. Modes without preparation start at once, a reusable session is
// put to the user before the readiness test could start it unasked, a ready one starts, and
// anything else leads to the preparation flow.
void SetupWindowController::handleStartAssistance()
{
    if (!m_viewModel)
        return;
    const AppMode mode = m_viewModel->preferences().mode;
    if (!requiresPreparation(mode)) {
        m_viewModel->startSession();
        return;
    }
    if (m_viewModel->currentPreparationState() == PreparationStageState::reusable &&
        m_viewModel->currentPreparedSession(mode)) {
        setReusablePreparationSheetMode(mode);
        return;
    }
    if (m_viewModel->isCurrentModePreparationReady()) {
        m_viewModel->startSession();
        return;
    }
    // Not forced, so materials already under preparation are not started afresh.
    openPreparationFlow(mode, false);
}

// Does what the forced branch of openPreparationFlow does, except that it leaves the selected mode
// alone, dismisses the reuse sheet and opens the material sheet one scheduler turn later.
void SetupWindowController::replaceMaterials(AppMode mode)
{
    if (!m_viewModel)
        return;
    setReusablePreparationSheetMode(std::nullopt);
    m_viewModel->beginFreshPreparation(mode);
    // The reuse sheet is gone before the material sheet exists.
    m_scheduler.later(this, [this, mode] { setPreparationSheetMode(mode); });
}
