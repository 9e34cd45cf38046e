/*
 * Presents one mode's upload and preparation state as texts and flags for the sheet, and runs its
 * upload, submit and close flows. The documents and the preparation itself stay in the view model;
 * this class keeps only what belongs to one presentation, and a single signal renews everything
 * shown. Submitting checks the files, marks the session for automatic start and hands over to the
 * view model. The state change that follows comes back as a signal and is acted on in a later
 * event loop turn: ready queues the session start and asks for dismissal, failed leaves the sheet
 * open.
 */
#include "sheets/ModePreparationSheetController.h"

#include "core/QmlList.h"
#include "diagnostics/DebugLog.h"
#include "sheets/SheetFollowUps.h"
#include "viewmodel/AppViewModel.h"

namespace {

const QString kCategory = QStringLiteral("prepare-sheet");

// Takes the first list by value as its working copy; the second follows it in order.
std::vector<UploadedDocument> joined(std::vector<UploadedDocument> first, const std::vector<UploadedDocument>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

ModePreparationSheetController::ModePreparationSheetController(QObject* parent)
    : PreparationSheetController(parent)
{
}

ModePreparationSheetController::~ModePreparationSheetController() = default;

void ModePreparationSheetController::attach()
{
    // Old connections go first, so a repeated attach neither runs a slot twice nor leaves it
    // listening to an earlier view model.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    if (m_viewModel) {
        AppViewModel* model = m_viewModel;
        // Captures by reference, which holds because it is only called within this block. Signals
        // of both modes are followed whatever the sheet's mode is; those of the other mode at most
        // cause a redraw.
        const auto follow = [&](auto signal, void (ModePreparationSheetController::*slot)()) {
            m_connections.push_back(connect(model, signal, this, slot));
        };
        follow(&AppViewModel::preparationChanged, &ModePreparationSheetController::changed);
        follow(&AppViewModel::errorTextChanged, &ModePreparationSheetController::changed);
        follow(&AppViewModel::preMaterialProcessingStatusTextChanged, &ModePreparationSheetController::changed);
        follow(&AppViewModel::interviewMaterialProcessingStatusTextChanged, &ModePreparationSheetController::changed);
        follow(&AppViewModel::preMaterialImportFailureTextChanged, &ModePreparationSheetController::changed);
        follow(&AppViewModel::interviewMaterialImportFailureTextChanged, &ModePreparationSheetController::changed);
        follow(&AppViewModel::prePreparationStateChanged, &ModePreparationSheetController::handleStateMaybeChanged);
        follow(&AppViewModel::interviewPreparationStateChanged,
               &ModePreparationSheetController::handleStateMaybeChanged);
    }
    // The state found when the sheet shows is no change.
    m_observedState = currentState();
    changed();
}

// Without a view model, or in a mode other than these two, the sheet counts as idle, so callers
// need no check of their own.
PreparationStageState ModePreparationSheetController::currentState() const
{
    if (!m_viewModel)
        return PreparationStageState::idle;
    if (m_mode == AppMode::pre)
        return m_viewModel->prePreparationState();
    if (m_mode == AppMode::interview)
        return m_viewModel->interviewPreparationState();
    return PreparationStageState::idle;
}

// Picks one message by rank: none while the missing-files dialog is open or an import runs, then
// this sheet's own refusal, then the view model's error. That error counts only in the failed
// state, so one left from elsewhere stays hidden.
std::optional<QString> ModePreparationSheetController::currentInlineMessage() const
{
    if (m_showsMissingPreFilesPrompt || !m_viewModel || m_viewModel->isMaterialProcessing(m_mode))
        return std::nullopt;
    if (m_inlineMessage && !m_inlineMessage->isEmpty())
        return m_inlineMessage;
    const std::optional<QString>& error = m_viewModel->errorText();
    // An upload's failure shows beside the files already.
    if (currentState() == PreparationStageState::failed && error && !error->isEmpty() && error != importFailureText())
        return error;
    return std::nullopt;
}

// An empty text counts as no failure, and an old failure is hidden while a new import runs.
std::optional<QString> ModePreparationSheetController::importFailureText() const
{
    if (!m_viewModel || m_viewModel->isMaterialProcessing(m_mode))
        return std::nullopt;
    std::optional<QString> text = m_viewModel->materialImportFailureText(m_mode);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

QString ModePreparationSheetController::title() const
{
    return m_mode == AppMode::pre ? QStringLiteral("答辩初始化") : QStringLiteral("面试初始化");
}

std::vector<UploadedDocument> ModePreparationSheetController::documents() const
{
    if (!m_viewModel)
        return {};
    if (m_mode == AppMode::pre)
        return m_viewModel->preUploadedDocuments();
    if (m_mode == AppMode::interview)
        return joined(m_viewModel->interviewResumeDocuments(), m_viewModel->interviewMotivationLetterDocuments());
    return {};
}

QString ModePreparationSheetController::documentCounterText() const
{
    // Not clamped: a list over the limit shows its true size and is refused on submit.
    return QString::number(documents().size()) + QStringLiteral("/10");
}

bool ModePreparationSheetController::showsActivity() const
{
    return (m_viewModel && m_viewModel->isMaterialProcessing(m_mode))
        || currentState() == PreparationStageState::preparing;
}

// The import's own text wins over the general preparing line. Some text is returned even when
// nothing runs, so the view has to go by showsActivity().
QString ModePreparationSheetController::activityStatusText() const
{
    if (m_viewModel) {
        const std::optional<QString> importing = m_viewModel->materialProcessingStatusText(m_mode);
        if (importing && !importing->isEmpty())
            return *importing;
    }
    return m_mode == AppMode::pre ? QStringLiteral("正在初始化项目上下文...") : QStringLiteral("正在初始化面试上下文...");
}

QString ModePreparationSheetController::submitTitle() const
{
    return currentState() == PreparationStageState::preparing ? QStringLiteral("提交中…") : QStringLiteral("提交");
}

// The number of files is left out on purpose: handleSubmit() has to be reachable to explain a
// missing or surplus file.
bool ModePreparationSheetController::canSubmit() const
{
    return currentState() != PreparationStageState::preparing
        && !(m_viewModel && m_viewModel->isMaterialProcessing(m_mode));
}

QString ModePreparationSheetController::uploadPromptTitle() const
{
    // The leading :: is needed, as the member title() hides the free function of that name.
    return m_pendingUploadPrompt ? ::title(*m_pendingUploadPrompt) : QString();
}

QString ModePreparationSheetController::uploadPromptContinueTitle() const
{
    return m_pendingUploadPrompt ? continueButtonTitle(*m_pendingUploadPrompt) : QString();
}

void ModePreparationSheetController::closeSheet()
{
    // Cleared before the cancel, so that a preparation which still turns ready cannot start a
    // session after the user has closed the sheet.
    m_shouldAutoStartAfterPreparation = false;
    if (m_viewModel && currentState() == PreparationStageState::preparing)
        m_viewModel->cancelPreparation(m_mode);
    changed();
    // Last: the presenter may end this sheet at once.
    Q_EMIT dismissRequested();
}

// A refusal clears the auto-start flag and leaves either a message or the missing-files dialog; an
// accepted submit leaves through startPreparation(), which does its own notification.
void ModePreparationSheetController::handleSubmit()
{
    if (!m_viewModel)
        return;
    // prepareCurrentModeSession() takes no mode, so the sheet's mode is put into the preferences
    // first.
    writePreferencesMode(m_mode);
    m_inlineMessage.reset();
    debugLog(kCategory, QStringLiteral("submit tapped mode=") + rawValue(m_mode) + QStringLiteral(" docs=")
                            + QString::number(documents().size()) + QStringLiteral(" provider=")
                            + rawValue(m_viewModel->currentProvider()));
    if (m_mode == AppMode::interview) {
        if (!m_viewModel->interviewResumeDocuments().empty()) {
            startPreparation();
            return;
        }
        m_shouldAutoStartAfterPreparation = false;
        m_inlineMessage = QStringLiteral("请先上传简历。");
        debugLog(kCategory, QStringLiteral("blocked interview submit: no resume"));
    } else if (m_mode == AppMode::pre) {
        // With a limit of 10, ten files start the preparation, eleven are refused and none opens
        // the dialog that offers to go on without files.
        const auto count = m_viewModel->preUploadedDocuments().size();
        if (count > maximumPreDocuments) {
            m_shouldAutoStartAfterPreparation = false;
            m_inlineMessage = QStringLiteral("答辩模式最多上传 10 个文件。");
            debugLog(kCategory, QStringLiteral("blocked pre submit: too many files count=") + QString::number(count));
        } else if (count > 0) {
            startPreparation();
            return;
        } else {
            m_shouldAutoStartAfterPreparation = false;
            m_showsMissingPreFilesPrompt = true;
            debugLog(kCategory, QStringLiteral("pre submit opened missing-files prompt"));
        }
    }
    changed();
}

// Needs a view model; both callers have checked for one.
void ModePreparationSheetController::startPreparation()
{
    // Set first: a stored session with the same materials turns the state ready within the call.
    m_shouldAutoStartAfterPreparation = true;
    changed();
    m_viewModel->prepareCurrentModeSession();
}

// The files are counted again here, so one that has arrived since the dialog opened is enough to
// go on. A description of spaces alone counts as blank.
void ModePreparationSheetController::continuePrePreparationWithoutFiles()
{
    if (!m_viewModel)
        return;
    m_showsMissingPreFilesPrompt = false;
    // Without files the description is all there is: an empty defence is not prepared.
    if (m_viewModel->preUploadedDocuments().empty() && isBlank(m_viewModel->preProjectDescription())) {
        m_shouldAutoStartAfterPreparation = false;
        m_inlineMessage = QStringLiteral("请先上传项目文件，或填写项目补充描述。");
        debugLog(kCategory, QStringLiteral("blocked pre preparation: no files and no description"));
        changed();
        return;
    }
    writePreferencesMode(AppMode::pre);
    debugLog(kCategory, QStringLiteral("continuing pre preparation without files"));
    startPreparation();
}

void ModePreparationSheetController::returnToFileUpload()
{
    m_showsMissingPreFilesPrompt = false;
    changed();
}

void ModePreparationSheetController::beginUploadFlow(UploadLegalPromptKind kind)
{
    if (m_hasAcknowledgedUploadNotice) {
        performUpload(kind);
        return;
    }
    // The upload waits here until the notice is answered. Cancelling drops it without
    // acknowledging, so the next upload button asks again.
    m_pendingUploadPrompt = kind;
    changed();
}

void ModePreparationSheetController::confirmUploadPrompt()
{
    if (!m_pendingUploadPrompt)
        return;
    // Copied out before the reset empties the optional. The prompt is closed and announced before
    // the upload begins.
    const UploadLegalPromptKind kind = *m_pendingUploadPrompt;
    m_hasAcknowledgedUploadNotice = true;
    m_pendingUploadPrompt.reset();
    changed();
    performUpload(kind);
}

void ModePreparationSheetController::cancelUploadPrompt()
{
    m_pendingUploadPrompt.reset();
    changed();
}

// The two interview uploads name their target, so only the project files, imported for the current
// mode, need the preferences written first.
void ModePreparationSheetController::performUpload(UploadLegalPromptKind kind)
{
    if (!m_viewModel)
        return;
    switch (kind) {
    case UploadLegalPromptKind::preProjectFiles:
        writePreferencesMode(m_mode);
        m_viewModel->importDocumentsForCurrentMode();
        break;
    case UploadLegalPromptKind::interviewResume:
        m_viewModel->importInterviewResumeDocument();
        break;
    case UploadLegalPromptKind::interviewMotivationLetter:
        m_viewModel->importInterviewMotivationLetterDocument();
        break;
    }
}

void ModePreparationSheetController::removeDocument(const QString& id)
{
    // Text that is no valid id parses to a null QUuid and is ignored.
    const QUuid parsed(id);
    if (m_viewModel && !parsed.isNull())
        m_viewModel->removeDocument(parsed, m_mode);
}

// Changes the mode in a copy of the preferences and writes the whole back, so the other settings
// keep their values. Needs a view model.
void ModePreparationSheetController::writePreferencesMode(AppMode mode)
{
    AppPreferences preferences = m_viewModel->preferences();
    preferences.mode = mode;
    m_viewModel->setPreferences(preferences);
}

void ModePreparationSheetController::handleStateMaybeChanged()
{
    const PreparationStageState state = currentState();
    // Filters signals that leave this mode's state as it was, such as a change in the other mode.
    if (state == m_observedState)
        return;
    m_observedState = state;
    changed();
    // On a later turn, as a view reacts after the change is drawn: the
    // reaction may end this sheet, never inside the call that changed the state.
    QMetaObject::invokeMethod(this, &ModePreparationSheetController::reactToState, Qt::QueuedConnection);
}

// Reads the state afresh, since it may have moved on while the call was queued. If preparing and
// ready follow within one turn, two calls are queued and both see ready; the first clears the
// auto-start flag, so the session is started at most once.
void ModePreparationSheetController::reactToState()
{
    switch (currentState()) {
    case PreparationStageState::ready: {
        // Taken and cleared before anything is signalled. Without the flag, a state that turns
        // ready still closes the sheet but starts nothing.
        const bool autoStart = m_shouldAutoStartAfterPreparation;
        m_shouldAutoStartAfterPreparation = false;
        if (autoStart && m_viewModel) {
            // Queued on the view model: it runs after the dismissal, with this sheet gone.
            startSessionOnLaterTurn(*m_viewModel);
        }
        changed();
        Q_EMIT dismissRequested();
        break;
    }
    case PreparationStageState::failed:
        m_shouldAutoStartAfterPreparation = false;
        changed();
        break;
    // A reusable or idle state needs no reaction: the sheet stays open and waits for the user.
    case PreparationStageState::idle:
    case PreparationStageState::reusable:
    case PreparationStageState::preparing:
        break;
    }
}

QList<UploadedDocument> ModePreparationSheetController::documentsForQml() const
{
    return qmlList(documents());
}

QList<UploadedDocument> ModePreparationSheetController::resumeDocumentsForQml() const
{
    return m_viewModel ? qmlList(m_viewModel->interviewResumeDocuments()) : QList<UploadedDocument>();
}

QList<UploadedDocument> ModePreparationSheetController::motivationLetterDocumentsForQml() const
{
    return m_viewModel ? qmlList(m_viewModel->interviewMotivationLetterDocuments()) : QList<UploadedDocument>();
}
