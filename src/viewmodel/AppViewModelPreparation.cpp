// Preparation of the defence and interview modes: the per-mode stage and
// texts, reuse and clearing of prepared sessions, the material imports and
// the preparation request. Everything here runs on the main thread; only the
// text extraction and the preparation itself run elsewhere, in the services.

#include "viewmodel/AppViewModel.h"

#include "backend/LLMProvider.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"
#include "documents/PreparationFingerprint.h"
#include "storage/PreparedSessionStore.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/AwaitedResult.h"
#include "viewmodel/DocumentImport.h"
#include "viewmodel/SessionPreparation.h"

#include <stdexcept>

namespace {

// First argument of every debugLog call below, so the lines of imports, cache work and
// preparations can be found together.
const QString kPrepare = QStringLiteral("prepare");
// Applied in prepareCurrentModeSession, where 10 files pass and 11 are refused. The refusal
// message there spells the number out, so both have to change together.
constexpr int kMaximumPreDocuments = 10;

// A null pointer means nothing was thrown and gives false before withFailure is reached, so
// callers may pass their stored failure without testing it first.
bool isCancellationFailure(const std::exception_ptr& failure)
{
    return failure && withFailure(failure, [](const std::exception& error) { return AccountFailures::isCancellation(error); });
}

// Provider and model are read from the session, not from the current choice, so the line names
// what the session was really prepared with.
QString readyStatusText(const PreparedSession& session)
{
    return QStringLiteral("已就绪：") + displayName(session.provider) + QStringLiteral(" / ") + displayName(session.model);
}

} // namespace

// --- Stage, texts and the account-scope rule ---

bool AppViewModel::matchesCurrentAccountScope(const QString& scope) const
{
    // Only the stored scope is normalised: " User1 " is compared as "user1", so
    // currentAccountScope() must already be trimmed and lower case to match. A blank stored scope
    // matches whichever account is current.
    const QString stored = TextUtils::lowercased(TextUtils::trimmed(scope));
    return stored.isEmpty() || stored == currentAccountScope();
}

PreparationStageState AppViewModel::preparationState(AppMode mode) const
{
    // Lecture and drama have no preparation stage and so always count as ready. With every mode
    // listed and no default, a compiler can warn when a new mode is added without a decision here.
    switch (mode) {
    case AppMode::pre:
        return m_prePreparationState;
    case AppMode::interview:
        return m_interviewPreparationState;
    case AppMode::lecture:
    case AppMode::drama:
        break;
    }
    return PreparationStageState::ready;
}

bool AppViewModel::isMaterialProcessing(AppMode mode) const
{
    if (mode == AppMode::pre)
        return m_isPreMaterialProcessing;
    if (mode == AppMode::interview)
        return m_isInterviewMaterialProcessing;
    return false;
}

std::optional<QString> AppViewModel::materialProcessingStatusText(AppMode mode) const
{
    if (mode == AppMode::pre)
        return m_preMaterialProcessingStatusText;
    if (mode == AppMode::interview)
        return m_interviewMaterialProcessingStatusText;
    return std::nullopt;
}

std::optional<QString> AppViewModel::materialImportFailureText(AppMode mode) const
{
    if (mode == AppMode::pre)
        return m_preMaterialImportFailureText;
    if (mode == AppMode::interview)
        return m_interviewMaterialImportFailureText;
    return std::nullopt;
}

void AppViewModel::setMaterialImportFailureText(AppMode mode, const std::optional<QString>& text)
{
    // Lecture and drama have no such text, so a call for them does nothing; the other per-mode
    // setters below follow the same rule.
    if (mode == AppMode::pre)
        setPreMaterialImportFailureText(text);
    else if (mode == AppMode::interview)
        setInterviewMaterialImportFailureText(text);
}

// The sheet shows why its files were not taken, the main window's line too,
// and the log keeps it.
void AppViewModel::reportMaterialImportFailure(AppMode mode, const QString& description)
{
    debugLog(kPrepare, QStringLiteral("import failed mode=") + rawValue(mode) + QStringLiteral(" error=") + description);
    setMaterialImportFailureText(mode, description);
    setErrorText(description);
}

void AppViewModel::setPreparationStage(AppMode mode, PreparationStageState stage, const QString& statusText,
                                       SessionRuntimeState runtimeState)
{
    // Stage, status line and runtime state are changed together here so that they cannot tell
    // different stories about one mode. Changing only the line is left to
    // setPreparationStatusText.
    if (mode == AppMode::pre) {
        setPrePreparationState(stage);
        setPrePreparationStatusText(statusText);
        setPreRuntimeState(runtimeState);
    } else if (mode == AppMode::interview) {
        setInterviewPreparationState(stage);
        setInterviewPreparationStatusText(statusText);
        setInterviewRuntimeState(runtimeState);
    }
}

void AppViewModel::setPreparationStatusText(AppMode mode, const QString& statusText)
{
    if (mode == AppMode::pre)
        setPrePreparationStatusText(statusText);
    else if (mode == AppMode::interview)
        setInterviewPreparationStatusText(statusText);
}

void AppViewModel::resetPreparationToPending(AppMode mode)
{
    // The text and the runtime state are both asked for at the time of the call, so a caller that
    // also changes the documents must do that first, as removeDocument does.
    setPreparationStage(mode, PreparationStageState::idle, pendingPreparationStatusText(mode),
                        documentsSelectedState(mode));
}

// --- Reuse, clearing and cancelling ---

void AppViewModel::acceptReusablePreparedSession(AppMode mode)
{
    // Without an active session nothing changes, and even an error text already showing stays.
    const std::optional<PreparedSession> active = activePreparedSession(mode);
    if (!active)
        return;
    setErrorText(std::nullopt);
    applyAcceptedPreparedSession(*active);
}

// Shared by accepting an active session and by applyPreparedSession. It changes only the stage;
// the list of prepared sessions has to be right before the call.
void AppViewModel::applyAcceptedPreparedSession(const PreparedSession& session)
{
    if (requiresPreparation(session.mode))
        setPreparationStage(session.mode, PreparationStageState::ready, readyStatusText(session),
                            SessionRuntimeState::ready);
}

// The store is changed first and hands back the sessions that remain, which then replace the list
// in memory. If it throws, the method returns before touching the list or the stage, so both stay
// as they were.
void AppViewModel::clearActivePreparedSession(AppMode mode)
{
    std::vector<PreparedSession> remaining;
    try {
        remaining = m_services.preparedSessionStore->clearCurrentActiveSession(mode, currentAccountScope());
    } catch (const std::exception& error) {
        setErrorText(QStringLiteral("清理当前 Session Cache 失败：") + AccountFailures::userMessage(error));
        debugLog(kPrepare, QStringLiteral("cache clear failed error=") + AccountFailures::errorDescription(error));
        return;
    }
    setPreparedSessions(std::move(remaining));
    setErrorText(std::nullopt);
    if (requiresPreparation(mode))
        resetPreparationToPending(mode);
}

void AppViewModel::clearAllPreparedSessions()
{
    // Same order as for a single session: a failing store leaves the list and both stages
    // untouched. On success both modes go back to pending, whichever mode is current, since
    // neither has a prepared session left.
    try {
        m_services.preparedSessionStore->clearAll();
    } catch (const std::exception& error) {
        setErrorText(QStringLiteral("清空本地 Session Cache 失败：") + AccountFailures::userMessage(error));
        debugLog(kPrepare, QStringLiteral("cache clear failed error=") + AccountFailures::errorDescription(error));
        return;
    }
    setPreparedSessions({});
    setErrorText(std::nullopt);
    resetPreparationToPending(AppMode::pre);
    resetPreparationToPending(AppMode::interview);
}

void AppViewModel::cancelPreparation(AppMode mode)
{
    if (!requiresPreparation(mode))
        return;
    debugLog(kPrepare, QStringLiteral("cancel requested mode=") + rawValue(mode));
    PreparationTasks& tasks = m_state.preparationTasks;
    // Both modes share one preparation task, so cancelling for one mode also stops a run that
    // belongs to the other. Which mode was running must be noted before the two resets below,
    // because they erase it.
    const std::optional<AppMode> preparing = tasks.preparationTask.isRunning() ? tasks.preparingMode : std::nullopt;
    tasks.preparationTask.reset();
    tasks.preparingMode.reset();
    // The cancelled task may have been the other mode's: it must not stay "preparing".
    if (preparing && *preparing != mode)
        resetPreparationToPending(*preparing);
    cancelMaterialProcessing(mode);
    setErrorText(std::nullopt);
    resetPreparationToPending(mode);
}

void AppViewModel::cancelMaterialProcessing(AppMode mode)
{
    if (!requiresPreparation(mode))
        return;
    // Resetting the handle cancels the import, but the import generation is left alone. Unless a
    // newer import starts, the cancelled coroutine therefore still counts as current when it
    // resumes and finishes through its own cancelled branch.
    materialProcessingTask(mode).reset();
    if (mode == AppMode::pre) {
        setIsPreMaterialProcessing(false);
        setPreMaterialProcessingStatusText(std::nullopt);
    } else {
        setIsInterviewMaterialProcessing(false);
        setInterviewMaterialProcessingStatusText(std::nullopt);
    }
}

void AppViewModel::cancelPreparationWork()
{
    PreparationTasks& tasks = m_state.preparationTasks;
    // Only a mode whose preparation is really running goes back to pending; unlike
    // cancelPreparation, this leaves the stage of an idle, failed or ready mode and the error text
    // alone. The mode is copied out first because the resets clear it.
    if (tasks.preparationTask.isRunning() && tasks.preparingMode) {
        const AppMode mode = *tasks.preparingMode;
        debugLog(kPrepare, QStringLiteral("cancelled for account change mode=") + rawValue(mode));
        tasks.preparationTask.reset();
        tasks.preparingMode.reset();
        resetPreparationToPending(mode);
    }
    // Repeated outside the condition so that the handle and the mode are empty afterwards even
    // when nothing was running.
    tasks.preparationTask.reset();
    tasks.preparingMode.reset();
    cancelMaterialProcessing(AppMode::pre);
    cancelMaterialProcessing(AppMode::interview);
}

void AppViewModel::cancelPreparationForChangedMaterials(AppMode mode)
{
    PreparationTasks& tasks = m_state.preparationTasks;
    // A preparation of the other mode does not use these materials and goes on. An empty
    // preparingMode also compares unequal to the mode, so it returns here as well.
    if (!tasks.preparationTask.isRunning() || tasks.preparingMode != mode)
        return;
    debugLog(kPrepare, QStringLiteral("cancelled for changed materials mode=") + rawValue(mode));
    tasks.preparationTask.reset();
    tasks.preparingMode.reset();
    resetPreparationToPending(mode);
}

// --- Material import ---

TaskHandle& AppViewModel::materialProcessingTask(AppMode mode)
{
    PreparationTasks& tasks = m_state.preparationTasks;
    // Each mode has its own handle, so a defence import and an interview import can run side by
    // side. Every mode other than pre gets the interview's handle, so callers must make sure that
    // the mode has materials at all.
    return mode == AppMode::pre ? tasks.preMaterialProcessingTask : tasks.interviewMaterialProcessingTask;
}

// Numbers the imports of a mode: importMaterials draws a new number for each run, and
// runMaterialImport compares it after waiting to find out whether a later import has taken over.
Generation& AppViewModel::materialImportGeneration(AppMode mode)
{
    PreparationTasks& tasks = m_state.preparationTasks;
    return mode == AppMode::pre ? tasks.preMaterialImportGeneration : tasks.interviewMaterialImportGeneration;
}

void AppViewModel::importInterviewResumeDocument()
{
    importMaterials(AppMode::interview, InterviewDocumentRole::resume);
}

void AppViewModel::importInterviewMotivationLetterDocument()
{
    importMaterials(AppMode::interview, InterviewDocumentRole::motivationLetter);
}

void AppViewModel::importDocumentsForCurrentMode()
{
    // In interview mode this general command means the résumé; the motivation letter is reached
    // only through its own command. Lecture and drama take no documents, so nothing happens.
    if (m_preferences.mode == AppMode::interview)
        importInterviewResumeDocument();
    else if (m_preferences.mode == AppMode::pre)
        importMaterials(AppMode::pre, std::nullopt);
}

// `role` none: defence files, appended; otherwise the interview slot, replaced.
void AppViewModel::importMaterials(AppMode mode, std::optional<InterviewDocumentRole> role)
{
    // An empty role compares unequal to the letter, so this is false for defence files.
    const bool letter = role == InterviewDocumentRole::motivationLetter;
    std::vector<QString> paths;
    try {
        // An interview slot is replaced, so the picker is told that no files are held yet; defence
        // files are added to the list, so it gets the current number.
        if (role)
            paths = documentImportService().pickDocumentURLs(
                mode, 0, letter ? QStringLiteral("选择动机信文件") : QStringLiteral("选择简历文件"), false, 1);
        else
            paths = documentImportService().pickDocumentURLs(mode, int(m_preUploadedDocuments.size()), std::nullopt,
                                                             std::nullopt, std::nullopt);
    } catch (const std::exception& error) {
        reportMaterialImportFailure(mode, documentErrorDescription(error));
        return;
    }
    // Picking nothing leaves everything as it was: the earlier failure text stays and an import
    // already running is not disturbed.
    if (paths.empty())
        return;
    setMaterialImportFailureText(mode, std::nullopt);

    // From here on the new import replaces a running one of the same mode. The token lets this run
    // be cancelled, while the generation tells the older run, when it resumes, that the state is
    // no longer its own.
    const CancelToken token = materialProcessingTask(mode).restart();
    const quint64 generation = materialImportGeneration(mode).next();
    QString progress;
    QString processing;
    if (!role) {
        progress = QStringLiteral("正在读取 ") + QString::number(paths.size()) + QStringLiteral(" 个文件...");
        processing = QStringLiteral("资料处理中，完成后可直接提交");
    } else if (letter) {
        progress = QStringLiteral("正在读取动机信并整理结构...");
        processing = QStringLiteral("动机信处理中，完成后可直接提交");
    } else {
        progress = QStringLiteral("正在读取简历并整理结构...");
        processing = QStringLiteral("简历处理中，完成后可直接提交");
    }
    // The flag and the texts must be set before the coroutine is called. A QCoro task starts at
    // once and could finish without ever suspending; setting the flag afterwards would then leave
    // the mode processing for good.
    if (mode == AppMode::pre) {
        setIsPreMaterialProcessing(true);
        setPreMaterialProcessingStatusText(progress);
    } else {
        setIsInterviewMaterialProcessing(true);
        setInterviewMaterialProcessingStatusText(progress);
    }
    setPreparationStatusText(mode, processing);
    // The returned task is not kept: a QCoro coroutine runs on without it. Paths, role, token and
    // generation are passed by value, so they live in the coroutine and not in this call.
    runMaterialImport(mode, std::move(paths), role, token, generation);
}

QCoro::Task<> AppViewModel::runMaterialImport(AppMode mode, std::vector<QString> paths,
                                              std::optional<InterviewDocumentRole> role, CancelToken token,
                                              quint64 generation)
{
    // The view model may be destroyed while the coroutine waits, so after the co_await no member
    // may be touched until this pointer has been checked.
    QPointer<AppViewModel> self(this);
    std::vector<UploadedDocument> documents;
    // A failure is only stored in the catch block, because the checks for a destroyed view model,
    // a newer import and a cancellation all have to come before anything is reported.
    std::exception_ptr failure;
    try {
        QCoro::Task<std::vector<UploadedDocument>> reading =
            documentImportService().importDocuments(std::move(paths), mode, role, token);
        documents = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A newer import of the mode owns the flag, the texts and the handle now.
    if (!materialImportGeneration(mode).isCurrent(generation))
        co_return;
    // A cancelled token wins even if the documents arrived in full: they are dropped and the lists
    // stay unchanged. No error is shown for it.
    if (token.isCancelled() || isCancellationFailure(failure)) {
        finishMaterialProcessing(mode, pendingPreparationStatusText(mode));
        co_return;
    }
    if (failure) {
        // Ends the processing state before the failure is shown. The documents taken in earlier
        // stay as they were.
        finishMaterialProcessing(mode, pendingPreparationStatusText(mode));
        reportMaterialImportFailure(
            mode, withFailure(failure, [](const std::exception& error) { return documentErrorDescription(error); }));
        co_return;
    }

    // Defence files are appended, and the status line counts the list after that: with 2 files
    // held and 3 read it says 5. The list therefore has to be updated before the text is built.
    if (!role) {
        updatePreUploadedDocuments([&](std::vector<UploadedDocument>& list) {
            list.insert(list.end(), documents.begin(), documents.end());
        });
        markPreparedSessionStale(AppMode::pre);
        finishMaterialProcessing(AppMode::pre, QStringLiteral("已上传 ") + QString::number(m_preUploadedDocuments.size())
                                                   + QStringLiteral(" 个文件，等待初始化"));
        setPreRuntimeState(documentsSelectedState(AppMode::pre));
    } else {
        // The slot takes one document at most, the first one read. The setters get the new list
        // even when nothing was read, so an empty result empties the slot.
        std::vector<UploadedDocument> slot;
        if (!documents.empty())
            slot.push_back(documents.front());
        if (*role == InterviewDocumentRole::motivationLetter)
            setInterviewMotivationLetterDocuments(std::move(slot));
        else
            setInterviewResumeDocuments(std::move(slot));
        markPreparedSessionStale(AppMode::interview);
        finishMaterialProcessing(AppMode::interview, pendingPreparationStatusText(AppMode::interview));
        setInterviewRuntimeState(documentsSelectedState(AppMode::interview));
    }
    setErrorText(std::nullopt);
}

// Common end of an import that was cancelled, failed or succeeded. The caller supplies the line to
// show; the preparation stage itself is not changed.
void AppViewModel::finishMaterialProcessing(AppMode mode, const QString& statusText)
{
    if (!requiresPreparation(mode))
        return;
    // The task ended by itself: forgotten first, so that dropping the
    // processing state cancels nothing.
    materialProcessingTask(mode).clear();
    cancelMaterialProcessing(mode);
    setPreparationStatusText(mode, statusText);
}

void AppViewModel::removeDocument(const QUuid& id, AppMode mode)
{
    // An unknown id removes nothing, yet the steps after it run all the same and the mode still
    // returns to idle.
    const auto withoutId = [&id](std::vector<UploadedDocument>& list) {
        std::erase_if(list, [&id](const UploadedDocument& document) { return document.id == id; });
    };
    if (mode == AppMode::pre) {
        updatePreUploadedDocuments(withoutId);
        markPreparedSessionStale(AppMode::pre);
        // Asked after the removal, so the text fits what is left: removing one of two files asks
        // for a new initialisation, while a mode left without any material reads as not
        // initialised.
        setPreparationStage(AppMode::pre, PreparationStageState::idle,
                            hasSelectedPreparationMaterials(AppMode::pre) ? QStringLiteral("文件已变更，请重新初始化")
                                                                          : QStringLiteral("还未初始化"),
                            documentsSelectedState(AppMode::pre));
    } else if (mode == AppMode::interview) {
        // The id does not say which slot it belongs to, so it is looked for in both.
        updateInterviewResumeDocuments(withoutId);
        updateInterviewMotivationLetterDocuments(withoutId);
        markPreparedSessionStale(AppMode::interview);
        resetPreparationToPending(AppMode::interview);
    }
}

// --- The preparation request ---

QString AppViewModel::currentPreparationMaterialsFingerprint(AppMode mode) const
{
    // Provider and model go in along with the materials, so choosing another model asks for a new
    // preparation even with the same files. Interviews have no project description and pass an
    // empty one. Modes without preparation give an empty fingerprint, which
    // matchingPreparedSession never matches.
    if (mode == AppMode::pre)
        return PreparationFingerprint::materialsFingerprint(mode, m_preUploadedDocuments, {}, m_preProjectDescription,
                                                            currentProvider(), currentModel());
    if (mode == AppMode::interview)
        return PreparationFingerprint::materialsFingerprint(mode, m_interviewResumeDocuments,
                                                            m_interviewMotivationLetterDocuments, QString(),
                                                            currentProvider(), currentModel());
    return {};
}

std::optional<PreparedSession> AppViewModel::matchingPreparedSession(AppMode mode,
                                                                     const QString& materialsFingerprint) const
{
    if (materialsFingerprint.isEmpty())
        return std::nullopt;
    // Searched from the back, so the last of several matching sessions in the list is used. A
    // session without a fingerprint is never reused, because nothing shows which materials it came
    // from. The result is a copy and stays valid when the list is replaced.
    for (auto it = m_preparedSessions.rbegin(); it != m_preparedSessions.rend(); ++it)
        if (it->mode == mode && !it->materialsFingerprint.isEmpty() && it->materialsFingerprint == materialsFingerprint
            && matchesCurrentAccountScope(it->accountScope))
            return *it;
    return std::nullopt;
}

std::shared_ptr<LLMProvider> AppViewModel::currentLLMProviderClient()
{
    // Asked of the factory anew on each call, with the address and authentication that hold at
    // that moment.
    return m_services.makeLLMProvider(currentBackendBaseURL(), remoteAuthenticationConfiguration());
}

// Tries the cheapest way first: a prepared session with the same fingerprint is activated without
// any request. Otherwise the input is gathered and checked, and only then is the shared task
// restarted for runPreparation. Modes without preparation are ignored, and a material import still
// running blocks the request, since its documents are not in the lists yet.
void AppViewModel::prepareCurrentModeSession()
{
    const AppMode mode = m_preferences.mode;
    if (!requiresPreparation(mode))
        return;
    if (isMaterialProcessing(mode)) {
        setErrorText(preparationBlockingMessage());
        return;
    }
    debugLog(kPrepare, QStringLiteral("requested mode=") + rawValue(mode) + QStringLiteral(" provider=")
                           + rawValue(currentProvider()) + QStringLiteral(" model=") + rawValue(currentModel())
                           + QStringLiteral(" docs_pre=") + QString::number(m_preUploadedDocuments.size())
                           + QStringLiteral(" docs_interview_resume=") + QString::number(m_interviewResumeDocuments.size())
                           + QStringLiteral(" docs_interview_motivation=")
                           + QString::number(m_interviewMotivationLetterDocuments.size()));

    // Computed once and used twice, for the search here and for the input below, so the new
    // session is filed under the same value that was searched for.
    const QString fingerprint = currentPreparationMaterialsFingerprint(mode);
    if (const std::optional<PreparedSession> found = matchingPreparedSession(mode, fingerprint)) {
        try {
            const std::vector<PreparedSession> sessions =
                m_services.preparedSessionStore->activateSession(found->id, mode, currentAccountScope());
            debugLog(kPrepare, QStringLiteral("reused cached session mode=") + rawValue(mode) + QStringLiteral(" id=")
                                   + found->id.toString(QUuid::WithoutBraces).toUpper());
            // The copy was taken before the store activated the session, so its active flag has to
            // be set by hand; the list from the store is applied along with it.
            PreparedSession reused = *found;
            reused.isActive = true;
            applyPreparedSession(reused, sessions);
            return;
        } catch (const std::exception& error) {
            // There is no return here: if the activation fails, the method goes on to a new
            // preparation instead.
            setErrorText(QStringLiteral("激活本地初始化缓存失败：") + AccountFailures::userMessage(error));
            debugLog(kPrepare, QStringLiteral("cache activation failed error=") + AccountFailures::errorDescription(error));
        }
    }

    SessionPreparationInput input;
    input.mode = mode;
    input.accountScope = currentAccountScope();
    input.materialsFingerprint = fingerprint;
    input.provider = currentLLMProviderClient();
    if (mode == AppMode::interview) {
        // The résumé is required, the motivation letter is not. This check and the file limit
        // below come before the stage changes and before the task is restarted, so a refused
        // request leaves a running preparation alone.
        if (m_interviewResumeDocuments.empty()) {
            setErrorText(QStringLiteral("面试模式请先上传简历"));
            debugLog(kPrepare, QStringLiteral("blocked interview missing resume"));
            return;
        }
        input.uploadedDocuments = m_interviewResumeDocuments;
        input.supplementalDocuments = m_interviewMotivationLetterDocuments;
        setPreparationStage(mode, PreparationStageState::preparing, QStringLiteral("正在初始化面试上下文"),
                            SessionRuntimeState::preparing);
    } else {
        const auto count = m_preUploadedDocuments.size();
        if (count > kMaximumPreDocuments) {
            setErrorText(QStringLiteral("答辩模式最多上传 10 个文件"));
            debugLog(kPrepare, QStringLiteral("blocked too many pre files count=") + QString::number(count));
            return;
        }
        input.uploadedDocuments = m_preUploadedDocuments;
        input.userDescription = m_preProjectDescription;
        setPreparationStage(mode, PreparationStageState::preparing, QStringLiteral("正在初始化项目上下文"),
                            SessionRuntimeState::preparing);
    }
    setErrorText(std::nullopt);
    debugLog(kPrepare, QStringLiteral("task starting mode=") + rawValue(mode));

    PreparationTasks& tasks = m_state.preparationTasks;
    // Superseding the other mode's preparation resets that mode, as cancelling it would.
    if (tasks.preparationTask.isRunning() && tasks.preparingMode && *tasks.preparingMode != mode)
        resetPreparationToPending(*tasks.preparingMode);
    // Replaces a running preparation of either mode. The previous mode was read just above,
    // because preparingMode is overwritten next.
    const CancelToken token = tasks.preparationTask.restart();
    const quint64 generation = tasks.preparationGeneration.next();
    // Must be set before the coroutine starts: it may finish without suspending, and its end
    // clears this field again.
    tasks.preparingMode = mode;
    runPreparation(std::move(input), token, generation);
}

QCoro::Task<> AppViewModel::runPreparation(SessionPreparationInput input, CancelToken token, quint64 generation)
{
    QPointer<AppViewModel> self(this);
    // Mode and scope are copied now because the input is moved into the service below and must not
    // be read after that.
    const AppMode mode = input.mode;
    const QString scope = input.accountScope;
    std::optional<SessionPreparationResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<SessionPreparationResult> preparing = sessionPreparationService().prepare(std::move(input), token);
        result = co_await std::move(preparing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    PreparationTasks& tasks = m_state.preparationTasks;
    // Only the task that still owns the handle may end it: a successor keeps its own.
    const auto endTask = [&tasks, generation] {
        // If a second run starts while the first still waits, the first finds its number outdated
        // here and leaves the handle and preparingMode, which now belong to the second.
        if (tasks.preparationGeneration.isCurrent(generation)) {
            tasks.preparationTask.clear();
            tasks.preparingMode.reset();
        }
    };
    // A cancelled preparation is never a failure, whatever its request ended with.
    if (token.isCancelled() || isCancellationFailure(failure)) {
        debugLog(kPrepare, QStringLiteral("task cancelled mode=") + rawValue(mode));
        endTask();
        co_return;
    }
    // The account can change during the wait. The outcome belongs to the scope noted at the start,
    // so it is not applied to another account; checking before the failure branch keeps an error
    // of the former account from being shown too.
    if (scope != currentAccountScope()) {
        debugLog(kPrepare, QStringLiteral("task dropped for another account mode=") + rawValue(mode));
        endTask();
        co_return;
    }
    if (failure) {
        // Two texts are taken from one failure: the user message goes to the screen, the log and
        // the fault report, while the more technical cause goes to the log only.
        const QString description =
            withFailure(failure, [](const std::exception& error) { return AccountFailures::userMessage(error); });
        const QString cause =
            withFailure(failure, [](const std::exception& error) { return AccountFailures::errorDescription(error); });
        debugLog(kPrepare, QStringLiteral("task failed mode=") + rawValue(mode) + QStringLiteral(" error=") + description
                               + QStringLiteral(" cause=") + cause);
        applyPreparationFailure(description, mode);
        endTask();
        co_return;
    }
    // Without a failure the service has returned, so the result is present from here on.
    debugLog(kPrepare, QStringLiteral("task completed mode=") + rawValue(mode) + QStringLiteral(" digestChars=")
                           + QString::number(TextUtils::graphemeCount(result->session.preparedDigest)));
    applyPreparedSession(result->session, result->allSessions);
    endTask();
}

// Both a reused session and a newly prepared one end up here. The given list replaces the whole
// list in memory, so it must already contain the session that is being applied.
void AppViewModel::applyPreparedSession(const PreparedSession& session, const std::vector<PreparedSession>& allSessions)
{
    setPreparedSessions(allSessions);
    setErrorText(std::nullopt);
    debugLog(kPrepare, QStringLiteral("apply prepared session id=") + session.id.toString(QUuid::WithoutBraces).toUpper()
                           + QStringLiteral(" mode=") + rawValue(session.mode) + QStringLiteral(" provider=")
                           + rawValue(session.provider));
    applyAcceptedPreparedSession(session);
}

void AppViewModel::applyPreparationFailure(const QString& errorDescription, AppMode mode)
{
    // Receives the text meant for the user, despite the parameter's name. Prepared sessions
    // already in the list are kept; only the error line, the fault report and the stage of this
    // mode are affected.
    setErrorText(errorDescription);
    debugLog(kPrepare, QStringLiteral("apply failure mode=") + rawValue(mode) + QStringLiteral(" error=") + errorDescription);
    reportFault(QStringLiteral("session-prepare"), QStringLiteral("初始化失败"), QStringLiteral("模式初始化过程中发生失败。"),
                FaultReportSeverity::error,
                QMap<QString, QString>{{QStringLiteral("mode"), rawValue(mode)}, {QStringLiteral("error"), errorDescription}});
    if (requiresPreparation(mode))
        setPreparationStage(mode, PreparationStageState::failed, QStringLiteral("初始化失败"), SessionRuntimeState::error);
}
