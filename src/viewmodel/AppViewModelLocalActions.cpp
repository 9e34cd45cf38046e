// What the user does around a session: the permission gates and language
// assets, the runtime log and feedback, and the lecture summary.
#include "viewmodel/AppViewModel.h"

#include "backend/RemoteAppRecords.h"
#include "core/HttpTransport.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/BackendClients.h"
#include "viewmodel/DesktopRoles.h"
#include "viewmodel/FolderChooser.h"
#include "viewmodel/SpeechRecognition.h"
#include "viewmodel/TranscriptText.h"

#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <algorithm>

// --- Permissions and language assets ---

void AppViewModel::refreshPermissions()
{
    // Copied before the audit starts, so the test below still speaks for the context that was
    // audited, even if the member changes meanwhile.
    const PermissionSheetContext context = m_permissionSheetContext;
    refreshPermissionAudit(false, context);
    if (context == PermissionSheetContext::currentMode)
        refreshTranslationAvailability(false, false);
}

void AppViewModel::performPostLoginPermissionCheck()
{
    if (m_isSignedIn)
        refreshPermissionAudit(true, PermissionSheetContext::postLogin);
}

// The kind is marked in flight before the coroutine starts. runPermissionRequest takes the mark
// away as soon as the answer arrives, whether or not that answer is still of use.
void AppViewModel::requestPermission(PermissionKind kind)
{
    setPermissionRequestInFlight(kind);
    runPermissionRequest(kind);
}

QCoro::Task<> AppViewModel::runPermissionRequest(PermissionKind kind)
{
    // The view model can be destroyed while this coroutine is suspended. The pointer then turns
    // null, so it is tested after each wait before a member is touched.
    QPointer<AppViewModel> self(this);
    // The answer speaks for the pair that asked: once the pair has changed,
    // its texts and sheet belong to the new pair's own checks (a granted
    // answer would erase the new pair's download hint).
    const TranslationPair askedFor = currentTranslationPair();
    // Reads members through the captured this, so it may only be called once self has been tested.
    // When the pair differs it has already started a new audit, and the caller only has to return.
    const auto pairChanged = [&] {
        if (currentTranslationPair() == askedFor)
            return false;
        debugLog(QStringLiteral("permission"), QStringLiteral("request answered after the language pair changed kind=")
                                                   + rawValue(kind));
        refreshPermissionAudit();
        return true;
    };
    const PermissionRequestResult answer = co_await m_services.speechRecognizer->requestPermission(kind);
    if (!self)
        co_return;
    // Cleared ahead of the pair test: an answer that comes too late must still end the in-flight
    // state, or the panel would go on showing a request nobody is waiting for.
    setPermissionRequestInFlight(std::nullopt);
    if (pairChanged())
        co_return;

    // Read once after the answer and used for both the audit and the sheet decision below, so the
    // two agree even if the user switches the source during the next waits.
    const AudioInputSource source = currentAudioInputSource();
    const PermissionAudit audit =
        co_await m_services.speechRecognizer->currentPermissionAudit(currentSpeechLocaleIdentifier());
    // The order of the two tests matters: pairChanged touches the view model, and the short
    // circuit keeps it from running when self is null.
    if (!self || pairChanged())
        co_return;
    // Applied before the translation status is awaited. Should the pair change during that wait,
    // the audit pairChanged starts takes over from this one.
    applyPermissionAudit(audit, source);
    const LocalTranslationAvailabilityStatus status = co_await currentTranslationAvailability();
    if (!self || pairChanged())
        co_return;

    // Linux applies a system-audio change at once; only a recogniser that
    // says otherwise takes the relaunch road.
    const bool needsRestart =
        kind == PermissionKind::screenCapture && m_services.speechRecognizer->permissionChangeNeedsRestart();
    switch (answer) {
    case PermissionRequestResult::granted:
        if (needsRestart) {
            // Even a granted answer shows the sheet here, because the permission is not usable
            // until the restart. The mark is recorded now, in case the user quits by hand instead
            // of through relaunchApplication.
            setRequiresAppRestartForPermissions(true);
            recordPermissionRestart();
            setErrorText(QStringLiteral("系统内录权限通常需要退出并重新打开 Quillorbit 后才会生效"));
            presentPermissionSheet(m_permissionSheetContext);
            break;
        }
        setErrorText(std::nullopt);
        // One granted permission need not be the last one missing, so the sheet closes only when
        // the fresh audit and status leave nothing open.
        setShowsPermissionSheet(shouldKeepPermissionSheetOpen(audit, status, source));
        break;
    case PermissionRequestResult::denied:
        // A refusal may only mean that this process cannot see a grant just made, so with a
        // restart pending it is treated as a possible grant and the text says so.
        if (needsRestart) {
            setRequiresAppRestartForPermissions(true);
            recordPermissionRestart();
            setErrorText(QStringLiteral(
                "如果你刚刚已经授权系统内录，请重新打开 Quillorbit 再试；同一次启动里系统通常不会重复弹这个权限。"));
        } else {
            setErrorText(displayName(kind) + QStringLiteral(" 还没有开启"));
        }
        presentPermissionSheet(m_permissionSheetContext);
        break;
    case PermissionRequestResult::requiresPackagedApp:
        setErrorText(QStringLiteral("当前是开发运行态，请从安装后的 Quillorbit 启动后再申请系统权限"));
        presentPermissionSheet(m_permissionSheetContext);
        break;
    }
}

// The audit and status come in as arguments so that runPermissionRequest can judge by what it has
// just fetched, while dismissResolvedPermissionSheet judges by the stored members. After sign-in
// only the system permissions count, and status and source are ignored. Otherwise access, an
// installed translation and the mode's preparation are all needed: with the first two in place and
// the preparation not ready, the sheet stays.
bool AppViewModel::shouldKeepPermissionSheetOpen(const PermissionAudit& audit, LocalTranslationAvailabilityStatus status,
                                                 AudioInputSource source) const
{
    if (m_permissionSheetContext == PermissionSheetContext::postLogin)
        return !audit.hasAllSystemPermissions();
    const bool ready = audit.hasRequiredAccess(source) && status == LocalTranslationAvailabilityStatus::installed
                       && isCurrentModePreparationReady();
    return !ready;
}

void AppViewModel::dismissResolvedPermissionSheet()
{
    // The user may mend the pair or the source elsewhere (the overlay's
    // language lists): a sheet left asking for it would outlive the session.
    if (!m_showsPermissionSheet || m_permissionSheetContext != PermissionSheetContext::currentMode)
        return;
    // With no session running, a ready sheet is where the user starts one
    // ("开始辅助"): closing it would swallow the start they asked for.
    if (!m_isSessionRunning)
        return;
    // Works from the last stored audit and status and asks for no new ones, so it is only as fresh
    // as the latest refresh.
    if (!shouldKeepPermissionSheetOpen(m_permissionAudit, m_translationAvailabilityStatus, currentAudioInputSource()))
        dismissPermissionSheet();
}

void AppViewModel::recordPermissionRestart()
{
    if (m_services.markPermissionRestart)
        m_services.markPermissionRestart(rawValue(m_preferences.mode), currentAppVersion());
}

// The flag is the guard against a second install: it goes up before the coroutine starts and comes
// down at the end of runSpeechAssetInstall, after success and failure alike. The locale is read
// here, so a language change during the download does not alter what is installed.
void AppViewModel::installSpeechAssets()
{
    if (m_isInstallingSpeechAssets)
        return;
    setIsInstallingSpeechAssets(true);
    setErrorText(std::nullopt);
    runSpeechAssetInstall(currentSpeechLocaleIdentifier());
}

// The locale is taken by value because the coroutine outlives the call that started it; a
// reference to the caller's temporary would dangle after the first suspension.
QCoro::Task<> AppViewModel::runSpeechAssetInstall(QString localeIdentifier)
{
    QPointer<AppViewModel> self(this);
    std::optional<QString> failure;
    try {
        co_await m_services.speechRecognizer->installSpeechAssets(localeIdentifier);
    } catch (const std::exception& error) {
        // Only kept in a local here, since self has not been tested yet at this point.
        failure = AccountFailures::userMessage(error);
        debugLog(QStringLiteral("permission"), QStringLiteral("speech asset install failed error=")
                                                   + AccountFailures::errorDescription(error));
    }
    if (!self)
        co_return;
    // An empty failure clears the error text, so success and failure share this line.
    setErrorText(failure);
    refreshPermissionAudit(true);
    setIsInstallingSpeechAssets(false);
}

void AppViewModel::prepareTranslationAssets()
{
    prepareTranslationAssetsIfNeeded(false);
}

// Kinds other than speech recognition all lead to the sound settings. A missing opener and an
// opener that finds no program end in the same message.
void AppViewModel::openSystemSettings(PermissionKind kind)
{
    if (kind == PermissionKind::speechRecognition) {
        // No settings pane grants recognition here: it needs the model package.
        const QString explanation = TextUtils::trimmed(m_permissionAudit.speechCapabilityMessage);
        setErrorText(explanation.isEmpty() ? QStringLiteral("本地识别需要安装语音识别模型，请在权限面板里下载识别资源")
                                           : explanation);
        return;
    }
    if (m_services.settingsOpener && m_services.settingsOpener->openSoundSettings())
        return;
    debugLog(QStringLiteral("permission"), QStringLiteral("no sound settings program found kind=") + rawValue(kind));
    // Also the error: after sign-in the sheet's status line shows the audit's summary instead.
    const QString missing = QStringLiteral("没有找到系统声音设置程序，请手动打开声音设置");
    setPermissionStatusText(missing);
    setErrorText(missing);
}

void AppViewModel::openTranslationLanguageSettings()
{
    // Language packs are packages here; the manual-download hint already says which.
    debugLog(QStringLiteral("translation"), QStringLiteral("no language settings pane; pack hint shown pair=")
                                                + currentTranslationPair().source.translationIdentifier()
                                                + QStringLiteral(">")
                                                + currentTranslationPair().target.translationIdentifier());
}

// The new start is arranged before the quit, and a returned text means it could not be arranged.
// The application then keeps running; quitting first would leave the user with nothing open.
void AppViewModel::relaunchApplication()
{
    recordPermissionRestart();
    const std::optional<QString> failure = m_services.applicationControl->startRelaunchAfterExit();
    if (failure) {
        setErrorText(QStringLiteral("重新打开失败：") + *failure);
        return;
    }
    // The quit comes later from the scheduler, not inside this call, so whoever asked for the
    // relaunch gets control back first.
    scheduler().after(std::chrono::milliseconds(350), this, [this] { m_services.applicationControl->quit(); });
}

// --- Runtime log and feedback ---

QString AppViewModel::runtimeLogPathDisplayText() const
{
    return RuntimeDebugLogger::logFileURL().toLocalFile();
}

QString AppViewModel::runtimeLogSizeDisplayText() const
{
    const QFileInfo info(runtimeLogPathDisplayText());
    if (!info.exists() || !info.isFile())
        return QStringLiteral("0 KB");
    // Decimal units, as file managers here show them; a non-empty file is at least 1 KB.
    const double size = double(info.size());
    // The unit is chosen before rounding. 300 bytes round to 0 and are raised to "1 KB", an empty
    // file stays "0 KB", and 999,600 bytes show as "1000 KB".
    if (size < 1000.0 * 1000.0)
        return QString::number(std::max<qint64>(qRound64(size / 1000.0), info.size() > 0 ? 1 : 0)) + QStringLiteral(" KB");
    // One decimal here and two for GB: 2,345,678 bytes give "2.3 MB", 1,500,000,000 give "1.50
    // GB".
    if (size < 1000.0 * 1000.0 * 1000.0)
        return QString::number(size / (1000.0 * 1000.0), 'f', 1) + QStringLiteral(" MB");
    return QString::number(size / (1000.0 * 1000.0 * 1000.0), 'f', 2) + QStringLiteral(" GB");
}

bool AppViewModel::runtimeLogExists() const
{
    return QFileInfo::exists(runtimeLogPathDisplayText());
}

// Without a log file there is nothing to point at, so the log folder is opened instead.
void AppViewModel::revealRuntimeLog()
{
    if (runtimeLogExists())
        m_services.fileRevealer->reveal(runtimeLogPathDisplayText());
    else
        m_services.urlOpener->open(RuntimeDebugLogger::logDirectoryURL());
}

void AppViewModel::exportRuntimeLogCopy()
{
    if (!m_services.folderChooser)
        return;
    const std::optional<QString> target = m_services.folderChooser->chooseSaveFile(
        QStringLiteral("导出本地日志副本（已自动脱敏）"), QStringLiteral("Quillorbit-runtime-log.txt"));
    if (!target || target->isEmpty())
        return;
    // The lambda captures nothing on purpose. Its closure is gone at the end of this statement
    // while the coroutine may still be suspended, so captures would dangle; parameters are copied
    // into the coroutine's own frame.
    [](QPointer<AppViewModel> self, QString path) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            // The copy is made by the shared logger and does not need the view model, which
            // matters only afterwards for showing the outcome.
            co_await RuntimeDebugLogger::shared().exportCopy(path);
        } catch (const std::exception& error) {
            failure = QStringLiteral("导出日志失败：") + AccountFailures::userMessage(error);
            debugLog(QStringLiteral("log"), QStringLiteral("export failed error=") + AccountFailures::errorDescription(error));
        }
        if (self)
            self->setErrorText(failure);
    }(QPointer<AppViewModel>(this), *target);
}

void AppViewModel::clearRuntimeLog()
{
    [](QPointer<AppViewModel> self) -> QCoro::Task<> {
        co_await RuntimeDebugLogger::shared().reset();
        if (!self)
            co_return;
        self->setErrorText(std::nullopt);
        // Written after the reset has finished, so this line cannot be among what the reset
        // removes.
        debugLog(QStringLiteral("log"), QStringLiteral("runtime log cleared from settings"));
    }(QPointer<AppViewModel>(this));
}

// Failures reach the caller as exceptions from the awaited task, not through the error text as in
// the other actions here. The message and the sign-in are checked first, so a refused call reads
// no log and contacts no backend.
QCoro::Task<> AppViewModel::submitFeedback(QString message, bool includeLog)
{
    const QString trimmedMessage = TextUtils::trimmed(message);
    if (trimmedMessage.isEmpty())
        throw FeedbackSubmissionError(FeedbackSubmissionError::Kind::emptyMessage);
    if (!m_isSignedIn)
        throw AuthenticationError::missingStoredSession();

    QPointer<AppViewModel> self(this);
    std::optional<QString> excerpt;
    if (includeLog)
        excerpt = co_await RuntimeDebugLogger::shared().remoteUploadExcerpt(12000, 50);
    // Torn down meanwhile: nothing was sent, so the caller must not hear success.
    if (!self)
        throw TransportError(TransportError::Kind::cancelled, QStringLiteral("feedback abandoned before sending"));

    // Needs the view model, so it stays below the self test that follows the wait for the log.
    const FaultReportClientConfiguration configuration = faultReportConfiguration();
    RemoteFeedbackRequest request;
    // A new ID for each call: sending the same message again counts as another feedback.
    request.feedbackID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    request.message = trimmedMessage;
    request.includeLog = includeLog;
    request.installID = configuration.installID;
    request.platform = configuration.platform;
    request.deviceName = configuration.deviceName;
    request.appVersion = configuration.appVersion;
    request.appBuild = configuration.appBuild;
    request.currentMode = rawValue(m_preferences.mode);
    request.recentLogExcerpt = includeLog ? excerpt : std::nullopt;

    // Owned by the coroutine frame, so the client lives until the response is in. Nothing after
    // that wait touches the view model, which is why self is not tested again.
    std::unique_ptr<AppApiClient> service = remoteAppService();
    const RemoteFeedbackSubmissionResponse response = co_await service->submitFeedback(std::move(request));
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    debugLog(QStringLiteral("feedback"), QStringLiteral("submitted accepted=") + flag(response.accepted)
                                             + QStringLiteral(" notificationQueued=") + flag(response.notificationQueued)
                                             + QStringLiteral(" includeLog=") + flag(includeLog));
    // A feedback the backend did not take was not sent, whatever the status.
    if (!response.accepted)
        throw FeedbackRejectedError();
}

// --- Lecture summary ---

std::optional<LLMLectureSummaryRequest> AppViewModel::currentLectureSummaryRequest() const
{
    // The walk goes from the newest item back and stops at eight items, at 1800 characters on
    // either side, or at 1400 on both. With 240 characters per side and item, six items give 1440
    // on each, and the seventh is not taken.
    constexpr size_t itemBudget = 8;
    constexpr qsizetype upperLimit = 1800;
    constexpr qsizetype saturation = 1400;
    constexpr qsizetype minimum = 80;

    const std::vector<LectureTranscriptItem> items = lectureVisibleItems();
    if (items.empty())
        return std::nullopt;

    std::vector<std::pair<QString, QString>> taken;
    qsizetype sourceTotal = 0;
    qsizetype translationTotal = 0;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        QString source = TranscriptText::trimmed(it->sourceText);
        QString translation = TranscriptText::trimmed(it->targetText);
        if (!taken.empty() && sourceTotal >= saturation && translationTotal >= saturation)
            break;
        // Blank items are passed over before anything is counted, so they use up none of the eight
        // places.
        if (source.isEmpty() && translation.isEmpty())
            continue;
        // Items are taken whole and the limit is tested afterwards, so the excerpt can exceed it:
        // 1700 source characters followed by an item of 500 end at 2200.
        sourceTotal += TranscriptText::characterCount(source);
        translationTotal += TranscriptText::characterCount(translation);
        taken.emplace_back(std::move(source), std::move(translation));
        if (taken.size() >= itemBudget || std::max(sourceTotal, translationTotal) >= upperLimit)
            break;
    }
    // Collected newest first; the excerpt has to read in the order of the lecture.
    std::reverse(taken.begin(), taken.end());

    QStringList sources;
    QStringList translations;
    // Empty texts are dropped from each side separately, so a line of one excerpt need not match
    // the same line of the other.
    for (const auto& [source, translation] : taken) {
        if (!source.isEmpty())
            sources.append(source);
        if (!translation.isEmpty())
            translations.append(translation);
    }
    const QString transcriptExcerpt = sources.join(QLatin1Char('\n'));
    const QString translationExcerpt = translations.join(QLatin1Char('\n'));
    // Refused only when both sides are short: 30 source characters with 90 of translation are
    // enough.
    if (TranscriptText::characterCount(transcriptExcerpt) < minimum
        && TranscriptText::characterCount(translationExcerpt) < minimum)
        return std::nullopt;

    const TranslationPair pair = currentTranslationPair();
    return LLMLectureSummaryRequest{pair.source.displayName(), currentTargetLanguage().displayName(), transcriptExcerpt,
                                    translationExcerpt};
}

void AppViewModel::generateLectureSummaryAndTodo()
{
    if (m_preferences.mode != AppMode::lecture || m_isLectureSummaryGenerating)
        return;
    // Client and request are both fetched before the generating flag goes up, so the early return
    // below has no flag to take back.
    std::shared_ptr<LLMProvider> client = currentLLMProviderClient();
    std::optional<LLMLectureSummaryRequest> request = currentLectureSummaryRequest();
    if (!request) {
        setLectureSummaryStatusText(QStringLiteral("课堂内容还不够，先继续听一会儿再整理"));
        setErrorText(std::nullopt);
        return;
    }
    // Raised before the coroutine is started: were it to finish without suspending, a flag set
    // afterwards would never be lowered.
    setIsLectureSummaryGenerating(true);
    setLectureSummaryStatusText(QStringLiteral("正在整理最近这段课堂内容"));
    setErrorText(std::nullopt);
    // Ties the answer to this request. Once a later number has been drawn, runLectureSummary drops
    // what this one brings back.
    const quint64 generation = m_state.localActions.lectureSummaryGeneration.next();
    runLectureSummary(generation, std::move(client), std::move(*request));
}

QCoro::Task<> AppViewModel::runLectureSummary(quint64 generation, std::shared_ptr<LLMProvider> client,
                                              LLMLectureSummaryRequest request)
{
    QPointer<AppViewModel> self(this);
    std::optional<LectureSummaryResult> result;
    QString failure;
    try {
        result = co_await client->generateLectureSummary(std::move(request));
    } catch (const std::exception& error) {
        failure = AccountFailures::userMessage(error);
        debugLog(QStringLiteral("summary"), QStringLiteral("failed cause=") + AccountFailures::errorDescription(error));
    }
    if (!self)
        co_return;
    // An answer for an earlier request or an earlier session is not this panel's.
    if (!m_state.localActions.lectureSummaryGeneration.isCurrent(generation)) {
        // The flag and the texts are left alone, since they now belong to whatever moved the
        // generation on.
        debugLog(QStringLiteral("summary"), QStringLiteral("dropped the answer of an earlier request"));
        co_return;
    }
    setIsLectureSummaryGenerating(false);
    if (result) {
        setLectureSummaryResult(std::move(result));
        setLectureSummaryStatusText(QStringLiteral("课堂整理已更新"));
        co_return;
    }
    // An earlier result is not replaced, because only success sets one. The panel gets a general
    // line, and the actual cause goes to the error text.
    setLectureSummaryStatusText(QStringLiteral("课堂整理生成失败，请稍后再试"));
    setErrorText(failure);
}
