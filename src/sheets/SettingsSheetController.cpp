/*
 * Drives the settings window: its status line, history folder, runtime log, prepared-session
 * caches, feedback form and sign-out. Actions go to the view model, and failures come back through
 * its error text, which is copied to the status line either right after the call or, for a log
 * export, when errorTextChanged arrives. Feedback is asynchronous: submitFeedback() files a
 * callback under the request id, and handleRequestFinished() runs it. Signing out during a session
 * that has a transcript passes through a prompt and a later turn before finishSignOut(). Setters
 * signal real changes only, and closing the window resets its passing state.
 */
#include "sheets/SettingsSheetController.h"

#include "core/TextUtils.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
const QString kFeedbackSentText = QStringLiteral("反馈已发送到管理员邮箱");

// Recognises an export failure by its opening words, so this prefix must stay the same as the one
// the view model writes. A missing text is not a failure.
bool isExportFailure(const std::optional<QString>& errorText)
{
    return errorText && errorText->startsWith(QStringLiteral("导出日志失败："));
}
} // namespace

SettingsSheetController::SettingsSheetController(AppViewModel& viewModel, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_viewModel(&viewModel), m_scheduler(scheduler)
{
    connect(&viewModel, &AppViewModel::requestFinished, this, &SettingsSheetController::handleRequestFinished);
    // Every change of the view model may come with log lines; a closed
    // window shows no size and re-reads it when shown.
    connect(&viewModel, &AppViewModel::runtimeLogChanged, this, [this] {
        if (m_shown)
            refreshRuntimeLogSize();
    });
    connect(&viewModel, &AppViewModel::isSignedInChanged, this, &SettingsSheetController::feedbackChanged);
    // Only this window exports the log.
    connect(&viewModel, &AppViewModel::errorTextChanged, this, [this] {
        if (m_viewModel && isExportFailure(m_viewModel->errorText()))
            setActionStatusText(m_viewModel->errorText());
    });
    refreshRuntimeLogSize();
}

SettingsSheetController::~SettingsSheetController()
{
    // The scheduled sign-out captures this object, so it must not outlive it.
    m_pendingSignOut.cancel();
}

void SettingsSheetController::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (m_shown) {
        // Log changes were skipped while the window was closed, so the size is read again before
        // shownChanged tells the view to appear.
        refreshRuntimeLogSize();
    } else {
        // A window closed is a window that starts afresh, except for a
        // submission still under way: its busy state and result stay.
        m_showsModelDropdown = false;
        m_showsClearHistoryConfirmation = false;
        // Dropping the prompt flags also voids a late answer: both answer methods return at once
        // when their flag is down.
        m_showsSignOutSessionPrompt = false;
        m_actionStatusText.reset();
        if (!m_isSubmittingFeedback) {
            m_feedbackMessage.clear();
            m_feedbackMessageLength = 0;
            m_includeFeedbackLog = false;
            m_feedbackStatusText.reset();
        }
        // The fields above are reset directly and not through their setters, so the view gets one
        // signal per group, after all values agree.
        Q_EMIT settingsChanged();
        Q_EMIT feedbackChanged();
    }
    Q_EMIT shownChanged();
}

void SettingsSheetController::setShowsModelDropdown(bool shows)
{
    if (m_showsModelDropdown == shows)
        return;
    m_showsModelDropdown = shows;
    Q_EMIT settingsChanged();
}

QString SettingsSheetController::appVersionDisplayText() const
{
    return appVersionDisplayText(m_viewModel ? m_viewModel->currentAppVersion() : std::nullopt);
}

// A missing version and a blank one both read as unknown; " 1.4 " gives "当前版本 1.4".
QString SettingsSheetController::appVersionDisplayText(const std::optional<QString>& version)
{
    const QString trimmed = version ? TextUtils::trimmed(*version) : QString();
    return trimmed.isEmpty() ? QStringLiteral("当前版本未知") : QStringLiteral("当前版本 ") + trimmed;
}

// --- The window's status line ---

void SettingsSheetController::setActionStatusText(std::optional<QString> text)
{
    if (m_actionStatusText == text)
        return;
    m_actionStatusText = std::move(text);
    Q_EMIT settingsChanged();
}

// Runs a synchronous action and shows its outcome. Any non-empty error text standing afterwards is
// taken as this action's failure, so it suits actions that clear or replace an older error
// themselves; openHistoryFolder() compares texts instead. Success clears the status line.
void SettingsSheetController::runReportingAction(const std::function<void(AppViewModel&)>& action)
{
    if (!m_viewModel)
        return;
    action(*m_viewModel);
    // The pointer is tested again because the action may have run code that ended the view model.
    const std::optional<QString> failure = m_viewModel ? m_viewModel->errorText() : std::nullopt;
    setActionStatusText(failure && !failure->isEmpty() ? failure : std::nullopt);
}

void SettingsSheetController::refreshRuntimeLogSize()
{
    const QString size = m_viewModel ? m_viewModel->runtimeLogSizeDisplayText() : QStringLiteral("0 KB");
    if (size == m_runtimeLogSizeText)
        return;
    m_runtimeLogSizeText = size;
    Q_EMIT runtimeLogSizeTextChanged();
}

// --- History ---

void SettingsSheetController::chooseHistoryFolder()
{
    if (m_viewModel)
        m_viewModel->chooseHistorySaveFolder();
}

void SettingsSheetController::openHistoryFolder()
{
    if (!m_viewModel || !m_viewModel->hasHistorySaveFolderConfigured())
        return;
    // Opening does not clear an older error text: only a new one, or a
    // repeat of its own failure, is this press's.
    const std::optional<QString> before = m_viewModel->errorText();
    m_viewModel->openHistorySaveFolder();
    const std::optional<QString> after = m_viewModel ? m_viewModel->errorText() : std::nullopt;
    // With "A" before and "A" after, the old error is not reported; a new "B" is, and so is an
    // unchanged text that starts with the folder failure's own words.
    const bool failed = after && !after->isEmpty()
                        && (after != before || after->startsWith(QStringLiteral("打开历史文件夹失败：")));
    setActionStatusText(failed ? after : std::nullopt);
}

void SettingsSheetController::requestClearHistory()
{
    if (!m_viewModel || !m_viewModel->canClearSavedHistory() || m_showsClearHistoryConfirmation)
        return;
    m_showsClearHistoryConfirmation = true;
    Q_EMIT settingsChanged();
}

void SettingsSheetController::answerClearHistory(Alerts::ButtonRole role)
{
    if (!m_showsClearHistoryConfirmation)
        return;
    // The flag falls before the clearing starts, so the dialog is gone while it runs and a second
    // answer does nothing. Roles other than destructive merely close it.
    m_showsClearHistoryConfirmation = false;
    Q_EMIT settingsChanged();
    if (role == Alerts::ButtonRole::destructive)
        runReportingAction([](AppViewModel& model) { model.clearSavedHistory(); });
}

// --- Runtime log ---

void SettingsSheetController::revealRuntimeLog()
{
    if (m_viewModel)
        m_viewModel->revealRuntimeLog();
}

void SettingsSheetController::exportRuntimeLog()
{
    if (!m_viewModel)
        return;
    // The copy reports its failure only through the error text, once it
    // ends: an older export failure left there is dropped first, so that
    // the same failure again is a change the window sees.
    if (isExportFailure(m_viewModel->errorText()))
        m_viewModel->setErrorText(std::nullopt);
    m_viewModel->exportRuntimeLogCopy();
}

void SettingsSheetController::clearRuntimeLog()
{
    if (!m_viewModel)
        return;
    m_viewModel->clearRuntimeLog();
    setActionStatusText(std::nullopt);
}

// --- Prepared sessions ---

void SettingsSheetController::clearCurrentInterviewCache()
{
    // With nothing to clear, the press is ignored and the status line keeps its text; the two
    // methods below do the same.
    if (m_viewModel && m_viewModel->hasActiveInterviewPreparedSession())
        runReportingAction([](AppViewModel& model) { model.clearCurrentInterviewPreparedSession(); });
}

void SettingsSheetController::clearCurrentPreCache()
{
    if (m_viewModel && m_viewModel->hasActivePrePreparedSession())
        runReportingAction([](AppViewModel& model) { model.clearCurrentPrePreparedSession(); });
}

void SettingsSheetController::clearAllCaches()
{
    if (m_viewModel && m_viewModel->preparedSessionCount() > 0)
        runReportingAction([](AppViewModel& model) { model.clearAllPreparedSessions(); });
}

// --- Feedback ---

void SettingsSheetController::setFeedbackMessage(const QString& message)
{
    // The comparison uses the uncut text. At the limit, one more typed character differs from the
    // stored message, so feedbackChanged is emitted although the cut text stays the same, and the
    // view can read the stored text back.
    if (m_feedbackMessage == message)
        return;
    // Counted once, within the limit: a pasted book costs no more than the limit.
    m_feedbackMessage = TextUtils::graphemePrefix(message, feedbackMessageLimit);
    m_feedbackMessageLength = TextUtils::graphemeCount(m_feedbackMessage);
    Q_EMIT feedbackChanged();
}

QString SettingsSheetController::feedbackCountText() const
{
    return QString::number(m_feedbackMessageLength) + QLatin1Char('/') + QString::number(feedbackMessageLimit);
}

// Returns the part of the clipboard that fits once the selection is replaced. The selected
// graphemes free their own room: with 10 places left and 4 graphemes selected, up to 14 are
// returned. The selection is cut to the limit before counting, which bounds the cost, and a
// missing clipboard gives an empty string.
QString SettingsSheetController::fittingFeedbackPaste(const QString& selectedText) const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return {};
    const qsizetype room = feedbackMessageLimit - m_feedbackMessageLength
                           + TextUtils::graphemeCount(TextUtils::graphemePrefix(selectedText, feedbackMessageLimit));
    return TextUtils::graphemePrefix(clipboard->text(), std::max<qsizetype>(room, 0));
}

void SettingsSheetController::setIncludeFeedbackLog(bool include)
{
    if (m_includeFeedbackLog == include)
        return;
    m_includeFeedbackLog = include;
    Q_EMIT feedbackChanged();
}

void SettingsSheetController::setIsSubmittingFeedback(bool submitting)
{
    if (m_isSubmittingFeedback == submitting)
        return;
    m_isSubmittingFeedback = submitting;
    Q_EMIT feedbackChanged();
}

void SettingsSheetController::setFeedbackStatusText(std::optional<QString> text)
{
    if (m_feedbackStatusText == text)
        return;
    m_feedbackStatusText = std::move(text);
    Q_EMIT feedbackChanged();
}

bool SettingsSheetController::isFeedbackMessageBlank() const
{
    return TextUtils::isBlank(m_feedbackMessage);
}

// Locks the form without a view model, while signed out and during a submission, matching the
// conditions under which submitFeedback() sends nothing.
bool SettingsSheetController::isFeedbackFormLocked() const
{
    return !m_viewModel || !m_viewModel->isSignedIn() || m_isSubmittingFeedback;
}

QString SettingsSheetController::submitFeedbackTitle() const
{
    return m_isSubmittingFeedback ? QStringLiteral("提交中...") : QStringLiteral("提交反馈");
}

void SettingsSheetController::submitFeedback()
{
    if (m_isSubmittingFeedback || !m_viewModel)
        return;
    if (!m_viewModel->isSignedIn()) {
        setFeedbackStatusText(QStringLiteral("请先登录后再提交反馈"));
        return;
    }
    const QString message = TextUtils::trimmed(m_feedbackMessage);
    if (message.isEmpty()) {
        setFeedbackStatusText(QStringLiteral("请输入反馈内容"));
        return;
    }
    // Set before the request starts, so a second press returns at the first test until the
    // callback lowers it again.
    setIsSubmittingFeedback(true);
    setFeedbackStatusText(std::nullopt);
    Q_EMIT feedbackEditorFocusReleased();
    const int id = m_viewModel->startSubmitFeedback(message, m_includeFeedbackLog);
    // The callback is filed once the id is known, so it relies on requestFinished being emitted
    // after startSubmitFeedback() has returned.
    m_pendingRequests[id] = [this](bool succeeded, const QString& failure) {
        if (succeeded) {
            setFeedbackMessage(QString());
            setIncludeFeedbackLog(false);
            setFeedbackStatusText(kFeedbackSentText);
        } else if (!failure.isEmpty()) {
            // Refused or failed: the text stays for another try.
            setFeedbackStatusText(failure);
        }
        // Lowered last: the form unlocks with its text and status already settled. It runs on
        // success and failure alike, since a flag left up would lock the form for good.
        setIsSubmittingFeedback(false);
    };
}

void SettingsSheetController::handleRequestFinished(int id, bool succeeded, const VerificationChallenge&, const QString& failure)
{
    const auto found = m_pendingRequests.find(id);
    // The signal reports requests of other callers too; an id not filed here is left alone.
    if (found == m_pendingRequests.end())
        return;
    // The callback is moved out and its entry erased before it runs, so it may file a new request
    // without disturbing the map, and a repeated signal for the same id finds nothing.
    const auto done = std::move(found->second);
    m_pendingRequests.erase(found);
    done(succeeded, failure);
}

// --- Sign-out ---

void SettingsSheetController::signOut()
{
    if (!m_viewModel)
        return;
    // A running session's transcript is the user's to keep or drop, as at
    // any other end of a session.
    if (m_viewModel->isSessionRunning() && !m_viewModel->currentSessionHistorySnapshot().empty()) {
        // Pressing again while the prompt is up changes nothing; the sign-out waits for
        // answerSignOutSessionPrompt().
        if (!m_showsSignOutSessionPrompt) {
            m_showsSignOutSessionPrompt = true;
            Q_EMIT settingsChanged();
        }
        return;
    }
    finishSignOut();
}

QString SettingsSheetController::signOutSessionNote() const
{
    return m_viewModel ? m_viewModel->unrecognisedAtEndNote() : QString();
}

void SettingsSheetController::answerSignOutSessionPrompt(Alerts::ButtonRole role)
{
    if (!m_showsSignOutSessionPrompt)
        return;
    m_showsSignOutSessionPrompt = false;
    Q_EMIT settingsChanged();
    // The default role saves the transcript and the destructive role drops it. Any other role,
    // such as cancel, leaves both the session and the sign-in as they are.
    if (!m_viewModel || (role != Alerts::ButtonRole::default_ && role != Alerts::ButtonRole::destructive))
        return;
    const bool saveHistory = role == Alerts::ButtonRole::default_;
    // On a later turn: a folder chooser opened to save never runs inside
    // the closing dialog's handler.
    m_pendingSignOut.cancel();
    m_pendingSignOut = m_scheduler.later(this, [this, saveHistory] { endSessionThenSignOut(saveHistory); });
}

void SettingsSheetController::endSessionThenSignOut(bool saveHistory)
{
    if (!m_viewModel)
        return;
    QString unrecognised;
    // The session may have ended by itself between the answer and this turn; then nothing is left
    // to save, and the sign-out goes ahead with an empty note.
    if (m_viewModel->isSessionRunning()) {
        // Taken before the end drops what still waits to be recognised.
        unrecognised = m_viewModel->unrecognisedAtEndNote();
        m_viewModel->finishStopSession(saveHistory);
        // Only a history file that could not be saved leaves the session
        // running: the user stays signed in and reads why here.
        if (m_viewModel->isSessionRunning()) {
            setActionStatusText(m_viewModel->errorText().value_or(QStringLiteral("保存历史失败")));
            return;
        }
    }
    finishSignOut(unrecognised);
}

// Needs a non-null m_viewModel, which both callers test first. The status line is cleared
// beforehand so that no old failure remains, and dismissRequested comes last because its receiver
// may close the window at once.
void SettingsSheetController::finishSignOut(const QString& unrecognised)
{
    setActionStatusText(std::nullopt);
    m_viewModel->signOut(unrecognised);
    Q_EMIT dismissRequested();
}
