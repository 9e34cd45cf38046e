#pragma once

#include "core/Scheduler.h"
#include "design/AlertRoles.h"
#include "viewmodel/AppViewModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>

// The settings window's own state and flows. The window is built once and
// reused, so this lives as long as it: the feedback form, its busy flag and
// result, the open dropdown and dialogs, and the window's status line for
// its actions (their failures land in the view model's error text, which
// this window does not otherwise show). The view sets `shown` from its
// window: closing resets the form unless a submission still runs; showing
// re-reads the runtime log's size. The application makes one for its
// settings window on its scheduler. Main thread only.
class SettingsSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides it.")

    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

    Q_PROPERTY(bool showsModelDropdown READ showsModelDropdown WRITE setShowsModelDropdown NOTIFY settingsChanged)
    Q_PROPERTY(bool showsClearHistoryConfirmation READ showsClearHistoryConfirmation NOTIFY settingsChanged)
    Q_PROPERTY(bool showsSignOutSessionPrompt READ showsSignOutSessionPrompt NOTIFY settingsChanged)
    // What the session's end would leave unrecognised, said in that prompt
    // as the end dialog says it; empty: nothing.
    Q_PROPERTY(QString signOutSessionNote READ signOutSessionNote NOTIFY settingsChanged)
    // The window's line for its actions' failures, shown while showsActionStatus.
    Q_PROPERTY(bool showsActionStatus READ showsActionStatus NOTIFY settingsChanged)
    Q_PROPERTY(QString actionStatusText READ actionStatusTextForView NOTIFY settingsChanged)
    Q_PROPERTY(QString runtimeLogSizeText READ runtimeLogSizeText NOTIFY runtimeLogSizeTextChanged)
    Q_PROPERTY(QString appVersionDisplayText READ appVersionDisplayText CONSTANT)

    Q_PROPERTY(QString feedbackMessage READ feedbackMessage WRITE setFeedbackMessage NOTIFY feedbackChanged)
    Q_PROPERTY(bool includeFeedbackLog READ includeFeedbackLog WRITE setIncludeFeedbackLog NOTIFY feedbackChanged)
    Q_PROPERTY(bool isSubmittingFeedback READ isSubmittingFeedback NOTIFY feedbackChanged)
    // The form's status line; empty: none.
    Q_PROPERTY(QString feedbackStatusText READ feedbackStatusTextForView NOTIFY feedbackChanged)
    Q_PROPERTY(bool isFeedbackMessageBlank READ isFeedbackMessageBlank NOTIFY feedbackChanged)
    Q_PROPERTY(bool isFeedbackFormLocked READ isFeedbackFormLocked NOTIFY feedbackChanged)
    Q_PROPERTY(bool canSubmitFeedback READ canSubmitFeedback NOTIFY feedbackChanged)
    Q_PROPERTY(QString submitFeedbackTitle READ submitFeedbackTitle NOTIFY feedbackChanged)
    // The message's length against its limit ("120/5000"), and whether it is full.
    Q_PROPERTY(QString feedbackCountText READ feedbackCountText NOTIFY feedbackChanged)
    Q_PROPERTY(bool isFeedbackMessageFull READ isFeedbackMessageFull NOTIFY feedbackChanged)

public:
    SettingsSheetController(AppViewModel& viewModel, Scheduler& scheduler, QObject* parent = nullptr);
    ~SettingsSheetController() override;

    bool shown() const { return m_shown; }
    void setShown(bool shown);

    bool showsModelDropdown() const { return m_showsModelDropdown; }
    void setShowsModelDropdown(bool shows);
    bool showsClearHistoryConfirmation() const { return m_showsClearHistoryConfirmation; }
    bool showsSignOutSessionPrompt() const { return m_showsSignOutSessionPrompt; }
    QString signOutSessionNote() const;
    const std::optional<QString>& actionStatusText() const { return m_actionStatusText; }
    QString runtimeLogSizeText() const { return m_runtimeLogSizeText; }
    QString appVersionDisplayText() const;
    // "当前版本 " and the trimmed version; "当前版本未知" without one.
    static QString appVersionDisplayText(const std::optional<QString>& version);

    // The most characters (as a reader counts them) a feedback message may
    // hold: far above a problem report, far below what makes the editor slow.
    static constexpr qsizetype feedbackMessageLimit = 5000;

    QString feedbackMessage() const { return m_feedbackMessage; }
    // A longer message keeps its first feedbackMessageLimit characters.
    void setFeedbackMessage(const QString& message);
    QString feedbackCountText() const;
    bool isFeedbackMessageFull() const { return m_feedbackMessageLength >= feedbackMessageLimit; }
    bool includeFeedbackLog() const { return m_includeFeedbackLog; }
    void setIncludeFeedbackLog(bool include);
    bool isSubmittingFeedback() const { return m_isSubmittingFeedback; }
    const std::optional<QString>& feedbackStatusText() const { return m_feedbackStatusText; }
    bool isFeedbackMessageBlank() const;
    bool isFeedbackFormLocked() const;
    bool canSubmitFeedback() const { return !isFeedbackFormLocked() && !isFeedbackMessageBlank(); }
    QString submitFeedbackTitle() const;

    // The model selector toggles the dropdown; its one provider only closes it.
    Q_INVOKABLE void toggleModelDropdown() { setShowsModelDropdown(!m_showsModelDropdown); }
    Q_INVOKABLE void chooseProvider() { setShowsModelDropdown(false); }

    // History: "清空历史" asks first; the dialog's answer by its button's role.
    Q_INVOKABLE void chooseHistoryFolder();
    Q_INVOKABLE void openHistoryFolder();
    Q_INVOKABLE void requestClearHistory();
    Q_INVOKABLE void answerClearHistory(Alerts::ButtonRole role);
    // Runtime log.
    Q_INVOKABLE void revealRuntimeLog();
    Q_INVOKABLE void exportRuntimeLog();
    Q_INVOKABLE void clearRuntimeLog();
    // Prepared sessions.
    Q_INVOKABLE void clearCurrentInterviewCache();
    Q_INVOKABLE void clearCurrentPreCache();
    Q_INVOKABLE void clearAllCaches();
    Q_INVOKABLE void dismissActionStatus() { setActionStatusText(std::nullopt); }

    Q_INVOKABLE void submitFeedback();
    // What a paste into the editor may insert in place of `selectedText`:
    // the clipboard's text, cut to the room the limit leaves. A paste goes
    // through here so that the editor never takes in more than the limit.
    Q_INVOKABLE QString fittingFeedbackPaste(const QString& selectedText) const;

    // "退出登录": a session with something to keep is ended through the
    // history-save question first; the window then closes.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void answerSignOutSessionPrompt(Alerts::ButtonRole role);
    // "完成" and the close button.
    Q_INVOKABLE void done() { Q_EMIT dismissRequested(); }

Q_SIGNALS:
    void shownChanged();
    void settingsChanged();
    void feedbackChanged();
    void runtimeLogSizeTextChanged();
    // The editor gives up the keyboard when a submission starts.
    void feedbackEditorFocusReleased();
    // Asks the window to close.
    void dismissRequested();

private:
    bool showsActionStatus() const { return m_actionStatusText.has_value(); }
    QString actionStatusTextForView() const { return m_actionStatusText.value_or(QString()); }
    QString feedbackStatusTextForView() const { return m_feedbackStatusText.value_or(QString()); }
    void setActionStatusText(std::optional<QString> text);
    void setFeedbackStatusText(std::optional<QString> text);
    void setIsSubmittingFeedback(bool submitting);
    void refreshRuntimeLogSize();
    // Runs a view-model operation that reports in its error text: a text
    // left there afterwards is its failure (the operations clear it on
    // success), shown in the window's line; success clears the line.
    void runReportingAction(const std::function<void(AppViewModel&)>& action);
    void handleRequestFinished(int id, bool succeeded, const VerificationChallenge& challenge, const QString& failure);
    void endSessionThenSignOut(bool saveHistory);
    // `unrecognised`: what the session just ended could not recognise.
    void finishSignOut(const QString& unrecognised = {});

    QPointer<AppViewModel> m_viewModel;
    Scheduler& m_scheduler;
    bool m_shown = false;
    bool m_showsModelDropdown = false;
    bool m_showsClearHistoryConfirmation = false;
    bool m_showsSignOutSessionPrompt = false;
    std::optional<QString> m_actionStatusText;
    QString m_runtimeLogSizeText = QStringLiteral("0 KB");

    QString m_feedbackMessage;
    qsizetype m_feedbackMessageLength = 0;
    bool m_includeFeedbackLog = false;
    bool m_isSubmittingFeedback = false;
    std::optional<QString> m_feedbackStatusText;

    // Feedback submissions under way, by request id.
    std::map<int, std::function<void(bool, const QString&)>> m_pendingRequests;
    TimerHandle m_pendingSignOut;
};
