#pragma once

#include "mainwindow/LoginTurnstileRow.h"
#include "mainwindow/SetupWindowTypes.h"
#include "mainwindow/TurnstileWidgetEvent.h"
#include "models/AppMode.h"
#include "models/AppPreferences.h"
#include "models/Authentication.h"
#include "models/LegalDocuments.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/GadgetListModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The main window's own state, in declaration order: the sign-in form's and
// its dialogs' fields, the two sheets and the two language dropdowns, the
// keyboard focus. Columns as in the view model's
// table; O rows run `<name>DidChange()` after a real change.
// `registerEmail` holds the registration form's e-mail, so that the stored
// e-mail preference is never blanked while that form shows.
// `isSubmittingAuth` is set from a press of the form's primary button until
// its request has ended; `requiredUpdateErrorText` is the failure of the
// required-update panel's download link, shown in that panel.
#define QUILLORBIT_SETUP_WINDOW_FIELDS(P, O)                                                                   \
    O(AuthMode, authMode, AuthMode, AuthMode::login)                                                           \
    P(QString, confirmPassword, ConfirmPassword, QString())                                                    \
    P(QString, registerVerificationCode, RegisterVerificationCode, QString())                                  \
    P(std::optional<VerificationChallenge>, registerVerificationChallenge, RegisterVerificationChallenge,      \
      std::nullopt)                                                                                            \
    P(std::optional<QString>, registerVerificationStatusText, RegisterVerificationStatusText, std::nullopt)    \
    P(bool, isSendingRegisterVerificationCode, IsSendingRegisterVerificationCode, false)                       \
    P(bool, showsForgotPasswordDialog, ShowsForgotPasswordDialog, false)                                       \
    O(PasswordResetDraft, forgotPasswordDraft, ForgotPasswordDraft, PasswordResetDraft{})                      \
    P(std::optional<VerificationChallenge>, forgotPasswordChallenge, ForgotPasswordChallenge, std::nullopt)    \
    P(std::optional<QString>, forgotPasswordStatusText, ForgotPasswordStatusText, std::nullopt)                \
    P(std::optional<QString>, forgotPasswordErrorText, ForgotPasswordErrorText, std::nullopt)                  \
    O(bool, isSendingForgotPasswordCode, IsSendingForgotPasswordCode, false)                                   \
    O(bool, isSubmittingForgotPasswordReset, IsSubmittingForgotPasswordReset, false)                           \
    P(bool, showsLoginTurnstileDialog, ShowsLoginTurnstileDialog, false)                                       \
    P(QUuid, loginTurnstileReloadToken, LoginTurnstileReloadToken, QUuid::createUuid())                        \
    O(std::optional<LegalDocumentKind>, presentedLegalDocument, PresentedLegalDocument, std::nullopt)          \
    P(std::vector<SecureFieldRevealKey>, revealedSecureFields, RevealedSecureFields, {})                       \
    O(QString, registerEmail, RegisterEmail, QString())                                                        \
    O(std::optional<AppMode>, preparationSheetMode, PreparationSheetMode, std::nullopt)                        \
    O(std::optional<AppMode>, reusablePreparationSheetMode, ReusablePreparationSheetMode, std::nullopt)        \
    P(bool, showsSourceLanguagePicker, ShowsSourceLanguagePicker, false)                                       \
    P(bool, showsTargetLanguagePicker, ShowsTargetLanguagePicker, false)                                       \
    P(std::optional<FormField>, focusedField, FocusedField, std::nullopt)                                      \
    P(bool, isSubmittingAuth, IsSubmittingAuth, false)                                                         \
    P(std::optional<QString>, requiredUpdateErrorText, RequiredUpdateErrorText, std::nullopt)

// The root view's state and flows, kept out of QML so they run in virtual
// time: the form switch, the delayed permission check after sign-in, the
// reactions to sign-in, mode and e-mail changes, the start button and the
// hand-over between the two preparation sheets. The application makes one
// for its main window and hands it to the root view; QML reads the fields,
// writes the few the user edits and calls the operations. Main thread only.
class SetupWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for its main window")

    // The sign-in form: the fields the user edits, the rest read-only and
    // changed through the operations below. A text that may be absent is
    // empty for none.
    Q_PROPERTY(SignIn::AuthMode authMode READ authMode WRITE setAuthMode NOTIFY authModeChanged)
    // The sign-in fields of the preferences, each write saved at once.
    Q_PROPERTY(QString signInEmail READ signInEmail WRITE setSignInEmail NOTIFY signInPreferencesChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword WRITE setRememberPassword NOTIFY signInPreferencesChanged)
    Q_PROPERTY(bool autoLogin READ autoLogin WRITE setAutoLogin NOTIFY signInPreferencesChanged)
    Q_PROPERTY(bool acceptedTerms READ acceptedTerms WRITE setAcceptedTerms NOTIFY signInPreferencesChanged)
    Q_PROPERTY(QString registerEmail READ registerEmail WRITE setRegisterEmail NOTIFY registerEmailChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY confirmPasswordChanged)
    Q_PROPERTY(QString registerVerificationCode READ registerVerificationCode WRITE setRegisterVerificationCode
                   NOTIFY registerVerificationCodeChanged)
    Q_PROPERTY(QString registerVerificationStatusText READ registerVerificationStatusTextForView
                   NOTIFY registerVerificationStatusTextChanged)
    Q_PROPERTY(bool isSendingRegisterVerificationCode READ isSendingRegisterVerificationCode
                   NOTIFY isSendingRegisterVerificationCodeChanged)
    Q_PROPERTY(bool isSubmittingAuth READ isSubmittingAuth NOTIFY isSubmittingAuthChanged)
    // The field with the keyboard focus, read while hasFocusedField; a row
    // reports its focus through enterField() and leaveField().
    Q_PROPERTY(bool hasFocusedField READ hasFocusedField NOTIFY focusedFieldChanged)
    Q_PROPERTY(SignIn::FormField focusedField READ shownFocusedField NOTIFY focusedFieldChanged)
    Q_PROPERTY(SecureFieldReveals revealedSecureFields READ revealedSecureFieldsForView NOTIFY revealedSecureFieldsChanged)
    // The forgot-password dialog; views write a field through the draft.
    Q_PROPERTY(bool showsForgotPasswordDialog READ showsForgotPasswordDialog NOTIFY showsForgotPasswordDialogChanged)
    Q_PROPERTY(PasswordResetDraft forgotPasswordDraft READ forgotPasswordDraft WRITE setForgotPasswordDraft
                   NOTIFY forgotPasswordDraftChanged)
    Q_PROPERTY(QString forgotPasswordStatusText READ forgotPasswordStatusTextForView NOTIFY forgotPasswordStatusTextChanged)
    Q_PROPERTY(QString forgotPasswordErrorText READ forgotPasswordErrorTextForView NOTIFY forgotPasswordErrorTextChanged)
    Q_PROPERTY(bool isSendingForgotPasswordCode READ isSendingForgotPasswordCode NOTIFY isSendingForgotPasswordCodeChanged)
    Q_PROPERTY(bool isSubmittingForgotPasswordReset READ isSubmittingForgotPasswordReset
                   NOTIFY isSubmittingForgotPasswordResetChanged)
    // The security check's dialog; a new token loads its page again.
    Q_PROPERTY(bool showsLoginTurnstileDialog READ showsLoginTurnstileDialog NOTIFY showsLoginTurnstileDialogChanged)
    Q_PROPERTY(QString loginTurnstileReloadToken READ loginTurnstileReloadTokenText NOTIFY loginTurnstileReloadTokenChanged)
    // The legal document dialog: shows while it has a document; the shown
    // document stays the last one (the user agreement before any).
    Q_PROPERTY(bool showsLegalDocument READ showsLegalDocument NOTIFY presentedLegalDocumentChanged)
    Q_PROPERTY(Legal::LegalDocumentKind presentedLegalDocument READ shownLegalDocument NOTIFY presentedLegalDocumentChanged)
    Q_PROPERTY(bool showsSourceLanguagePicker READ showsSourceLanguagePicker NOTIFY showsSourceLanguagePickerChanged)
    Q_PROPERTY(bool showsTargetLanguagePicker READ showsTargetLanguagePicker NOTIFY showsTargetLanguagePickerChanged)
    // The required-update panel's failed download link.
    Q_PROPERTY(QString requiredUpdateErrorText READ requiredUpdateErrorTextForView NOTIFY requiredUpdateErrorTextChanged)

    // The two preparation sheets: each shows while it has a mode, and closes
    // through close<Sheet>(); a closed sheet's mode stays the last shown, so
    // a sheet on its way out keeps its face.
    Q_PROPERTY(bool showsPreparationSheet READ showsPreparationSheet NOTIFY preparationSheetModeChanged)
    Q_PROPERTY(Modes::AppMode preparationSheetMode READ shownPreparationSheetMode NOTIFY preparationSheetModeChanged)
    Q_PROPERTY(bool showsReusablePreparationSheet READ showsReusablePreparationSheet NOTIFY reusablePreparationSheetModeChanged)
    Q_PROPERTY(Modes::AppMode reusablePreparationSheetMode READ shownReusablePreparationSheetMode
                   NOTIFY reusablePreparationSheetModeChanged)

    Q_PROPERTY(AppViewModel* viewModel READ viewModel CONSTANT)

    // The signed-in screen's own words and conditions over the view model's
    // preparation, error and permission state (SignedInScreen.cpp); the
    // language row and the cards' selection read the view model directly.
    Q_PROPERTY(bool currentModeRequiresPreparation READ currentModeRequiresPreparation NOTIFY screenChanged)
    Q_PROPERTY(QString modePreparationHint READ modePreparationHint NOTIFY screenChanged)
    // The error line, shown while showsSignedInError (also when empty).
    Q_PROPERTY(bool showsSignedInError READ showsSignedInError NOTIFY screenChanged)
    Q_PROPERTY(QString signedInErrorText READ signedInErrorText NOTIFY screenChanged)
    Q_PROPERTY(bool showsModifyMaterialsButton READ showsModifyMaterialsButton NOTIFY screenChanged)
    Q_PROPERTY(bool startButtonDisabled READ startButtonDisabled NOTIFY screenChanged)
    // The four cards, row by row, as a list model of ModeCardItem rows.
    Q_PROPERTY(QAbstractItemModel* modeCards READ modeCardsModel CONSTANT)

    // The sign-in form's security-check row and its dialog's status line,
    // derived from the backend state and the check's policy and state.
    Q_PROPERTY(QString loginTurnstileRowStatusText READ loginTurnstileRowStatusText NOTIFY loginTurnstileRowChanged)
    Q_PROPERTY(QString loginTurnstileActionTitle READ loginTurnstileActionTitle NOTIFY loginTurnstileRowChanged)
    Q_PROPERTY(bool isLoginTurnstileActionEnabled READ isLoginTurnstileActionEnabled NOTIFY loginTurnstileRowChanged)
    Q_PROPERTY(QColor loginTurnstileStatusColor READ loginTurnstileStatusColor NOTIFY loginTurnstileRowChanged)
    Q_PROPERTY(QColor loginTurnstileStatusBackground READ loginTurnstileStatusBackground NOTIFY loginTurnstileRowChanged)
    Q_PROPERTY(QString loginTurnstileDialogStatusText READ loginTurnstileDialogStatusText NOTIFY loginTurnstileRowChanged)

public:
    static constexpr Scheduler::Duration postLoginPermissionCheckDelay = std::chrono::milliseconds(420);

    SetupWindowController(AppViewModel& viewModel, Scheduler& scheduler, QObject* parent = nullptr);
    ~SetupWindowController() override;

    AppViewModel* viewModel() const { return m_viewModel; }
    // Where the appearance line goes (the start-up trace by default).
    void setStartupTrace(std::function<void(const QString&)> trace) { m_startupTrace = std::move(trace); }

#define QUILLORBIT_SW_ACCESSORS_THEN(Type, name, Name, didChange)                     \
    const Type& name() const { return m_##name; }                                      \
    void set##Name(Type value)                                                         \
    {                                                                                  \
        if (ViewModelDetail::sameValue(m_##name, value))                               \
            return;                                                                    \
        m_##name = std::move(value);                                                   \
        Q_EMIT name##Changed();                                                        \
        didChange;                                                                     \
    }
#define QUILLORBIT_SW_ACCESSORS(Type, name, Name, ...) QUILLORBIT_SW_ACCESSORS_THEN(Type, name, Name, (void)0)
#define QUILLORBIT_SW_OBSERVED_ACCESSORS(Type, name, Name, ...)                        \
    QUILLORBIT_SW_ACCESSORS_THEN(Type, name, Name, name##DidChange())
    QUILLORBIT_SETUP_WINDOW_FIELDS(QUILLORBIT_SW_ACCESSORS, QUILLORBIT_SW_OBSERVED_ACCESSORS)
#undef QUILLORBIT_SW_ACCESSORS
#undef QUILLORBIT_SW_OBSERVED_ACCESSORS
#undef QUILLORBIT_SW_ACCESSORS_THEN

    QString signInEmail() const { return m_viewModel ? m_viewModel->preferences().email : QString(); }
    void setSignInEmail(const QString& email);
    bool rememberPassword() const { return m_viewModel && m_viewModel->preferences().rememberPassword; }
    void setRememberPassword(bool remember);
    bool autoLogin() const { return m_viewModel && m_viewModel->preferences().autoLogin; }
    void setAutoLogin(bool autoLogin);
    bool acceptedTerms() const { return m_viewModel && m_viewModel->preferences().acceptedTerms; }
    void setAcceptedTerms(bool accepted);

    // The fields as views read them.
    QString registerVerificationStatusTextForView() const { return m_registerVerificationStatusText.value_or(QString()); }
    QString forgotPasswordStatusTextForView() const { return m_forgotPasswordStatusText.value_or(QString()); }
    QString forgotPasswordErrorTextForView() const { return m_forgotPasswordErrorText.value_or(QString()); }
    QString requiredUpdateErrorTextForView() const { return m_requiredUpdateErrorText.value_or(QString()); }
    bool hasFocusedField() const { return m_focusedField.has_value(); }
    FormField shownFocusedField() const { return m_focusedField.value_or(FormField::email); }
    Q_INVOKABLE void enterField(SignIn::FormField field) { setFocusedField(field); }
    // Only the field that has the focus gives it up.
    Q_INVOKABLE void leaveField(SignIn::FormField field);
    SecureFieldReveals revealedSecureFieldsForView() const;
    QString loginTurnstileReloadTokenText() const { return m_loginTurnstileReloadToken.toString(QUuid::WithoutBraces); }
    bool showsLegalDocument() const { return m_presentedLegalDocument.has_value(); }
    LegalDocumentKind shownLegalDocument() const { return m_presentedLegalDocument.value_or(m_lastLegalDocument); }

    bool showsPreparationSheet() const { return m_preparationSheetMode.has_value(); }
    AppMode shownPreparationSheetMode() const { return m_preparationSheetMode.value_or(m_lastPreparationSheetMode); }
    bool showsReusablePreparationSheet() const { return m_reusablePreparationSheetMode.has_value(); }
    AppMode shownReusablePreparationSheetMode() const
    {
        return m_reusablePreparationSheetMode.value_or(m_lastReusablePreparationSheetMode);
    }
    Q_INVOKABLE void closePreparationSheet() { setPreparationSheetMode(std::nullopt); }
    Q_INVOKABLE void closeReusablePreparationSheet() { setReusablePreparationSheetMode(std::nullopt); }

    // The signed-in screen's read-outs.
    bool currentModeRequiresPreparation() const;
    QString modePreparationHint() const;
    // Absent while the permission sheet or missing access speaks instead.
    std::optional<QString> signedInError() const;
    bool showsSignedInError() const { return signedInError().has_value(); }
    QString signedInErrorText() const { return signedInError().value_or(QString()); }
    bool showsModifyMaterialsButton() const;
    bool startButtonDisabled() const;
    std::vector<ModeCardItem> modeCards() const;
    QAbstractItemModel* modeCardsModel() { return &m_modeCards; }

    // Lifecycle of the root content.
    Q_INVOKABLE void handleAppear();
    Q_INVOKABLE void handleDisappear();
    bool isPostLoginPermissionCheckPending() const { return m_postLoginPermissionCheckTask.isPending(); }

    // Language dropdowns: a button toggles its own and closes the other; a
    // choice closes both and reaches the view model on the next turn. Rows
    // are named by their index in the view model's list of options.
    Q_INVOKABLE void toggleSourceLanguagePicker();
    Q_INVOKABLE void toggleTargetLanguagePicker();
    Q_INVOKABLE void closeLanguagePickers();
    Q_INVOKABLE void chooseSourceLanguage(int index);
    Q_INVOKABLE void chooseTargetLanguage(int index);
    Q_INVOKABLE void chooseDramaAutomaticSourceLanguage();

    // The signed-in screen: the gear, a mode card, "修改资料", "开始辅助".
    Q_INVOKABLE void openSettings() { Q_EMIT settingsWindowRequested(); }
    Q_INVOKABLE void selectModeFromCard(Modes::AppMode mode);
    Q_INVOKABLE void modifyMaterials();
    Q_INVOKABLE void handleStartAssistance();
    Q_INVOKABLE void openPreparationFlow(Modes::AppMode mode, bool forceFreshUpload = false);
    // The reuse sheet's "重新上传", called once that sheet has closed.
    Q_INVOKABLE void replaceMaterials(Modes::AppMode mode);

    // Sign-in form and dialogs (SignInFlows.cpp). The requests run in the
    // view model; each operation returns at once and its outcome lands in
    // the fields when the request has ended.
    // The primary button: the consent gate, then the sign-in or the
    // registration chosen by the mode at the press. Nothing while one runs.
    Q_INVOKABLE void submitAuth();
    // "发送验证码" of the registration form, for `registerEmail`.
    Q_INVOKABLE void sendRegisterVerificationCode();
    Q_INVOKABLE void openForgotPasswordDialog();
    Q_INVOKABLE void sendForgotPasswordVerificationCode();
    Q_INVOKABLE void submitForgotPasswordReset();
    Q_INVOKABLE void openLegalDocument(Legal::LegalDocumentKind kind);
    // A document of the catalogue: { shortTitle, title, subtitle, content }.
    Q_INVOKABLE LegalDocumentText legalDocument(Legal::LegalDocumentKind kind) const;
    Q_INVOKABLE void closeLegalDocument();
    // Security check.
    Q_INVOKABLE void openLoginTurnstileDialog();
    Q_INVOKABLE void closeLoginTurnstileDialog();
    Q_INVOKABLE void reloadLoginTurnstileWidget();
    // A widget event by its parts: kind "success", "failed", "ready" or "expired".
    Q_INVOKABLE void handleLoginTurnstileWidgetEvent(const TurnstileWidgetEvent& event);
    // The required-update panel's "下载更新".
    Q_INVOKABLE void openRequiredUpdateDownload();
    QString loginTurnstileRowStatusText() const;
    QString loginTurnstileActionTitle() const;
    bool isLoginTurnstileActionEnabled() const;
    QColor loginTurnstileStatusColor() const;
    QColor loginTurnstileStatusBackground() const;
    QString loginTurnstileDialogStatusText() const;

    Q_INVOKABLE void toggleSecureFieldReveal(SignIn::SecureFieldRevealKey key);
    bool isSecureFieldRevealed(SecureFieldRevealKey key) const;
    void resetSecureFieldVisibility();
    // Ignored while one of the dialog's requests runs.
    Q_INVOKABLE void closeForgotPasswordDialog();

Q_SIGNALS:
#define QUILLORBIT_SW_SIGNAL(Type, name, ...) void name##Changed();
    QUILLORBIT_SETUP_WINDOW_FIELDS(QUILLORBIT_SW_SIGNAL, QUILLORBIT_SW_SIGNAL)
#undef QUILLORBIT_SW_SIGNAL
    void screenChanged();
    void signInPreferencesChanged();
    void loginTurnstileRowChanged();
    // The permission sheet came up while a session runs: it shows in this
    // window, which the session has minimised, so the window must come forward.
    void windowForwardRequested();
    // The settings window belongs to the application, which opens it.
    void settingsWindowRequested();

private:
    void authModeDidChange();
    void registerEmailDidChange();
    void forgotPasswordDraftDidChange();
    void preparationSheetModeDidChange() { m_lastPreparationSheetMode = shownPreparationSheetMode(); }
    void presentedLegalDocumentDidChange() { m_lastLegalDocument = shownLegalDocument(); }
    void reusablePreparationSheetModeDidChange()
    {
        m_lastReusablePreparationSheetMode = shownReusablePreparationSheetMode();
    }
    // Runs `done` once when the view model's request `id` ends (dropped with this controller).
    void whenFinished(int id, std::function<void(bool succeeded, const VerificationChallenge& challenge, const QString& failure)> done);
    void handleRequestFinished(int id, bool succeeded, const VerificationChallenge& challenge, const QString& failure);
    LoginTurnstileRow currentLoginTurnstileRow() const;
    void isSendingForgotPasswordCodeDidChange() { closeForgotPasswordDialogIfSignedIn(); }
    void isSubmittingForgotPasswordResetDidChange() { closeForgotPasswordDialogIfSignedIn(); }
    void closeForgotPasswordDialogIfSignedIn();
    void maskForgotPasswordFields();
    // Empty the passwords, codes and challenges of the registration form and
    // of the reset dialog (the addresses stay), and mask their fields.
    void forgetRegistrationSecrets();
    void forgetPasswordResetSecrets();
    void handleSignedInChanged();
    void handlePermissionSheetChanged();
    void handlePreferencesChanged();
    void focusInitialField();
    void schedulePostLoginPermissionCheck();
    void selectLanguageLater(std::function<void(AppViewModel&)> select);

#define QUILLORBIT_SW_STORAGE(Type, name, Name, initial) Type m_##name = initial;
    QUILLORBIT_SETUP_WINDOW_FIELDS(QUILLORBIT_SW_STORAGE, QUILLORBIT_SW_STORAGE)
#undef QUILLORBIT_SW_STORAGE

    QPointer<AppViewModel> m_viewModel;
    Scheduler& m_scheduler;
    AppMode m_lastPreparationSheetMode = AppMode::pre;
    AppMode m_lastReusablePreparationSheetMode = AppMode::pre;
    LegalDocumentKind m_lastLegalDocument = LegalDocumentKind::terms;
    // The preferences as last seen, so each field's handler runs on its own change.
    AppPreferences m_seenPreferences;
    TimerHandle m_postLoginPermissionCheckTask;
    std::function<void(const QString&)> m_startupTrace;
    std::map<int, std::function<void(bool, const VerificationChallenge&, const QString&)>> m_pendingRequests;
    // A code belongs to the address it was sent to: each edit of that address
    // and each switch of the form starts a new generation, and a code
    // request's result from an older one is dropped.
    quint64 m_registerCodeGeneration = 0;
    quint64 m_forgotPasswordCodeGeneration = 0;
    // The draft's e-mail as last seen, so only its edits drop the challenge.
    QString m_forgotPasswordSeenEmail;
    // The sign-in e-mail and password put aside while the registration form
    // shows, given back when the sign-in form returns; no view reads them.
    QString m_cachedLoginEmail;
    QString m_cachedLoginPassword;
    GadgetList<ModeCardItem> m_modeCards;
};
