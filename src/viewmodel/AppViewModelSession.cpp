// Live session control: starting a session (gates, the start steps and their
// resets), pausing and resuming with the session clock, ending it with its
// history archived and saved, mode changes, and the presentation getters.
#include "viewmodel/AppViewModel.h"

#include "core/AtomicFile.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "storage/RecentHistoryStore.h"
#include "storage/UnarchivedHistoryStore.h"
#include "translation/TranslationEngine.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/HistoryDocument.h"
#include "viewmodel/LexicalTagger.h"
#include "viewmodel/OverlayControl.h"
#include "viewmodel/TranscriptText.h"
#include "viewmodel/WindowControl.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {
// Takes a live session from the press that starts it to its saved history. startSession() passes
// the synchronous gates and hands over to a coroutine that checks permissions, languages and
// translation, opens the recogniser and then calls applySessionStartState(). Because that
// coroutine waits, a stop or a mode change moves the start generation on, and the waiting start
// gives up when it wakes. toggleSessionPause() keeps the clock that the duration getters read, and
// suspends or resumes translation along with the capture. finishStopSession() must take its
// snapshot and archive it before stopSession(), which clears the history and the live texts.
const QString kSession = QStringLiteral("session");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString answerStatusForListening(AppMode mode)
{
    return showsAnswerPanel(mode) ? QStringLiteral("等待问题成型") : translationOnlyModeDescription(mode);
}

QString answerStatusForPause(AppMode mode)
{
    return showsAnswerPanel(mode) ? QStringLiteral("已暂停回答生成") : QStringLiteral("已暂停");
}

QString statusName(LocalTranslationAvailabilityStatus status)
{
    switch (status) {
    case LocalTranslationAvailabilityStatus::checking:
        return QStringLiteral("checking");
    case LocalTranslationAvailabilityStatus::installed:
        return QStringLiteral("installed");
    case LocalTranslationAvailabilityStatus::needsDownload:
        return QStringLiteral("needsDownload");
    case LocalTranslationAvailabilityStatus::unsupported:
        return QStringLiteral("unsupported");
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler that warns about unhandled cases points here when an enumerator is added.
    return {};
}

// When the main window is minimised after a successful start.
constexpr Scheduler::Duration minimizeDelayAfterStart = std::chrono::milliseconds(800);
} // namespace

// Treats both segments as half-open spans, so touching is not overlapping. A span from 0 to 1 and
// one from 1 to 2 give 0 < 2 but not 1 < 1, hence false.
bool TranscriptSegment::overlaps(const TranscriptSegment& other) const
{
    // A segment without a duration would be an empty span, and two of them at the same start would
    // not overlap. With the minimum, zero-length segments at 1.00 and 1.01 end at 1.02 and 1.03
    // and do overlap.
    constexpr double minimumDuration = 0.02;
    const double end = start + std::max(duration, minimumDuration);
    const double otherEnd = other.start + std::max(other.duration, minimumDuration);
    return start < otherEnd && other.start < end;
}

// --- Start ---

void AppViewModel::startSession()
{
    // The gates below run in order and the first that applies ends the call. Tasks are cancelled
    // and the generation is advanced only after the last of them, so a refused press leaves an
    // earlier start or a running session undisturbed.
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    debugLog(kSession, QStringLiteral("start requested mode=") + rawValue(m_preferences.mode) + QStringLiteral(" source=")
                           + rawValue(currentAudioInputSource()) + QStringLiteral(" signedIn=") + boolText(m_isSignedIn));
    if (m_isSessionRunning) {
        m_services.overlayController->show();
        minimizePrimaryWindow();
        return;
    }
    // One start at a time: a second press while the first is under way is not a second session.
    if (lifecycle.isStarting) {
        debugLog(kSession, QStringLiteral("start ignored while starting"));
        return;
    }
    if (!m_isSignedIn) {
        setErrorText(QStringLiteral("请先登录"));
        return;
    }
    if (!isCurrentModePreparationReady()) {
        setErrorText(preparationBlockingMessage());
        setRuntimeStatusText(QStringLiteral("请先完成模式初始化"));
        return;
    }

    SessionTasks& tasks = m_state.sessionTasks;
    // Delayed and streaming work left from earlier must not write its result into the new session,
    // so it is cancelled before the start steps run.
    tasks.translationDebounceTask.cancel();
    tasks.answerTranslationDebounceTask.cancel();
    tasks.answerStreamTask.cancel();
    tasks.questionReadinessTask.cancel();
    m_state.session.isStoppingSession = false;

    // The generation and the flag are set before the coroutine is called, since a QCoro task runs
    // at once up to its first suspension. Set afterwards, the flag could stay on for a start that
    // had already ended, and later presses would be ignored.
    const quint64 generation = lifecycle.startGeneration.next();
    lifecycle.isStarting = true;
    runSessionLogReset();
    runSessionStartSteps(generation);
}

QCoro::Task<> AppViewModel::runSessionLogReset()
{
    // The pointer turns null if the view model is destroyed during the wait; members may be read
    // only after it has been checked.
    QPointer<AppViewModel> self(this);
    RuntimeDebugLogger& logger = RuntimeDebugLogger::shared();
    co_await logger.reset();
    if (!self)
        co_return;
    // Written after the reset has finished, so that the reset does not wipe the line. The mode and
    // source are those current at this moment, not those at the press.
    co_await logger.log(kSession, QStringLiteral("log reset for new session mode=") + rawValue(m_preferences.mode)
                                      + QStringLiteral(" source=") + rawValue(currentAudioInputSource()));
}

// The steps run in this order: drama detection, permission audit, language pair, translation
// availability, then the recogniser. A refusal leaves a text for the user and returns before
// applySessionStartState(), so no session is marked as running. A superseded start returns without
// telling the user anything.
QCoro::Task<> AppViewModel::runSessionStartSteps(quint64 generation)
{
    QPointer<AppViewModel> self(this);
    // Lets the next start through however this one ends, unless a stop or a
    // mode change has already taken it over.
    struct StartingFlag {
        QPointer<AppViewModel> vm;
        quint64 generation;
        // Runs at every co_return and also when an exception leaves the coroutine. If start 5 is
        // overtaken by a mode change and a new start 7 is under way, the end of 5 finds its number
        // out of date and leaves the flag that now belongs to 7.
        ~StartingFlag()
        {
            if (vm && vm->m_state.sessionLifecycle.startGeneration.isCurrent(generation))
                vm->m_state.sessionLifecycle.isStarting = false;
        }
    } startingFlag{self, generation};
    // A stop, a sign-out or a mode change during an await wins over the start.
    const auto superseded = [&] {
        // The pointer is tested first because the generation is a member of the view model and
        // cannot be read once that is gone.
        if (!self)
            return true;
        if (m_state.sessionLifecycle.startGeneration.isCurrent(generation))
            return false;
        debugLog(kSession, QStringLiteral("start superseded"));
        return true;
    };

    prepareDramaAutoDetectionForSessionStart();
    // Read once and kept: the audit, the access check and the opening of the recogniser all speak
    // of the same source, even if the user picks another during a wait. The end of this coroutine
    // compares it with the current one and restarts the capture if they differ.
    const AudioInputSource source = currentAudioInputSource();
    const QString auditedLocale = currentSpeechLocaleIdentifier();

    const PermissionAudit audit = co_await m_services.speechRecognizer->currentPermissionAudit(auditedLocale);
    if (superseded())
        co_return;
    applyPermissionAudit(audit, source);

    // Tested before the availability query, so that the checker is not asked about a pair whose
    // source and target are the same.
    if (!hasValidCurrentTranslationPair()) {
        setErrorText(QStringLiteral("源语言和目标语言不能相同，请重新选择"));
        setRuntimeStatusText(QStringLiteral("请先调整语言方向"));
        presentPermissionSheet(PermissionSheetContext::currentMode);
        debugLog(kSession, QStringLiteral("blocked by invalid translation pair"));
        co_return;
    }

    const LocalTranslationAvailabilityStatus status = co_await currentTranslationAvailability();
    if (superseded())
        co_return;
    debugLog(kSession, QStringLiteral("preflight source=") + rawValue(source) + QStringLiteral(" locale=") + auditedLocale
                           + QStringLiteral(" permissions speech=") + boolText(audit.speechRecognitionGranted)
                           + QStringLiteral(" mic=") + boolText(audit.microphoneGranted) + QStringLiteral(" screen=")
                           + boolText(audit.screenCaptureGranted) + QStringLiteral(" backend=")
                           + rawValue(audit.localSpeechBackend) + QStringLiteral(" translation=") + displayName(status));

    // Comes before the access check on purpose. Where both would apply, the user would otherwise
    // read that speech access is missing, although the machine's catalog has not answered yet and
    // may still change the source language.
    if (awaitsMachineLanguages(audit, source)) {
        // The languages are still being checked, not missing.
        presentPermissionSheet(PermissionSheetContext::currentMode);
        setErrorText(QStringLiteral("正在检查翻译语言包状态，请稍后重试"));
        setRuntimeStatusText(QStringLiteral("检查翻译语言包"));
        debugLog(kSession, QStringLiteral("blocked while the languages are checked"));
        co_return;
    }
    if (!audit.hasRequiredAccess(source)) {
        const QString summary = audit.summary(source);
        setErrorText(summary);
        setRuntimeStatusText(audit.speechCapabilityMessage);
        presentPermissionSheet(PermissionSheetContext::currentMode);
        debugLog(kSession, QStringLiteral("blocked by permissions summary=") + summary);
        co_return;
    }

    if (status != LocalTranslationAvailabilityStatus::installed) {
        presentPermissionSheet(PermissionSheetContext::currentMode);
        switch (status) {
        case LocalTranslationAvailabilityStatus::checking:
            setErrorText(QStringLiteral("正在检查翻译语言包状态，请稍后重试"));
            setRuntimeStatusText(QStringLiteral("检查翻译语言包"));
            break;
        case LocalTranslationAvailabilityStatus::needsDownload:
            setErrorText(QStringLiteral("请先下载 ") + currentSourceLanguage().displayName() + QStringLiteral(" 和 ")
                         + currentTargetLanguage().displayName() + QStringLiteral(" 语言包，再开始本地翻译"));
            setRuntimeStatusText(QStringLiteral("等待翻译语言包"));
            // Starts the preparation, but this start still ends below instead of waiting for the
            // packs; the user has to press start again.
            prepareTranslationAssetsIfNeeded(true);
            break;
        // The outer condition has already excluded installed; it is listed so that the switch
        // names every enumerator. The pair is tested again because it may have been changed while
        // the availability was awaited, and the text should then name that reason.
        case LocalTranslationAvailabilityStatus::unsupported:
        case LocalTranslationAvailabilityStatus::installed:
            setErrorText(hasValidCurrentTranslationPair()
                             ? unsupportedTranslationPairText()
                             : QStringLiteral("源语言和目标语言不能相同，请重新选择"));
            setRuntimeStatusText(QStringLiteral("本地翻译不可用"));
            break;
        }
        debugLog(kSession, QStringLiteral("blocked by translation assets status=") + statusName(status));
        co_return;
    }

    // The question heuristics' word tagger starts while the recogniser loads its model.
    if (showsAnswerPanel(m_preferences.mode))
        lexicalTagger().warmUp();
    // So does the translation.
    warmTranslation();
    // Counted apart from the start generation: this number says which opening the recogniser
    // belongs to. A start that finds itself superseded uses it to tell whether the recogniser is
    // still its own to stop.
    const quint64 capture = m_state.sessionLifecycle.captureGeneration.next();
    // A language chosen during the checks is the one to listen in: opening in
    // the old one and restarting would hear what is said meanwhile wrongly.
    // The recogniser's own start refuses a language it cannot recognise.
    const QString locale = currentSpeechLocaleIdentifier();
    // Every mode but drama starts paused: nothing is heard before "开始".
    m_services.speechRecognizer->pauseCapture(m_preferences.mode != AppMode::drama);
    // The failure is only noted here and reported further down, because the view model may be gone
    // or the start superseded by then. In both cases the user is told nothing about a start that
    // no longer matters.
    std::optional<QString> failure;
    try {
        co_await m_services.speechRecognizer->start(locale, source, speechEventHandler());
    } catch (const SpeechStartError& error) {
        failure = error.description();
        // The cause is logged only when it differs from the description, which failSessionStart()
        // logs anyway.
        if (error.cause() != error.description())
            debugLog(kSession, QStringLiteral("start failure cause=") + error.cause());
    } catch (const std::exception& error) {
        failure = AccountFailures::userMessage(error);
        debugLog(kSession, QStringLiteral("start failure cause=") + AccountFailures::errorDescription(error));
    }
    // superseded() also answers true when the view model is gone, but its branch below reads
    // members, so that case has to leave first.
    if (!self)
        co_return;
    if (superseded()) {
        // The microphone must not stay on for a start nobody wants any more,
        // unless a newer start or session owns the recogniser by now.
        SessionLifecycle& lifecycle = m_state.sessionLifecycle;
        // After a mode change the capture number is still this start's own, so it stops the
        // recogniser. After stopSession() the number has moved on, but with nothing running or
        // starting it stops the recogniser again, as the opening may have finished after that
        // stop. If a newer start has already taken a number, the recogniser is left to it; if that
        // start is still in its checks, stopping is harmless to it because it opens the recogniser
        // later.
        if (lifecycle.captureGeneration.isCurrent(capture) || (!m_isSessionRunning && !lifecycle.isStarting)) {
            lifecycle.captureGeneration.next();
            m_services.speechRecognizer->stop();
        }
        co_return;
    }
    const AppMode mode = m_preferences.mode;
    if (failure) {
        failSessionStart(mode, *failure);
        co_return;
    }

    // Session state changes only now that the recogniser is open. It also has to precede the
    // restarts at the end, which need a running session.
    applySessionStartState();
    resetMicrophoneWatchdog(true);
    debugLog(kSession, QStringLiteral("started successfully source=") + rawValue(source));
    m_services.overlayController->show();
    m_state.sessionLifecycle.minimizeAfterStart.cancel();
    m_state.sessionLifecycle.minimizeAfterStart = scheduler().after(minimizeDelayAfterStart, this, [this] {
        // The session may have ended within the delay, and the window should then stay as
        // stopSession() restored it.
        if (m_isSessionRunning)
            minimizePrimaryWindow();
    });
    // A language chosen while the recogniser opened, or an audio source chosen
    // during the start, found no running session to restart: the capture
    // follows it now.
    if (currentSpeechLocaleIdentifier() != locale)
        restartActiveCapture(mode, CaptureRestartReason::sourceLanguageChanged);
    else if (currentAudioInputSource() != source)
        restartActiveCapture(mode, CaptureRestartReason::inputSourceChanged);
}

// Nothing of the session has been applied at this point, so there is nothing to undo: the running
// flag was not set by this start, and the caller's StartingFlag lets the next one through. The
// mode is passed in so that the error state lands on the mode the start was for.
void AppViewModel::failSessionStart(AppMode mode, const QString& description)
{
    setErrorText(description);
    setRuntimeStatusText(QStringLiteral("启动失败"));
    setRuntimeState(SessionRuntimeState::error, mode);
    debugLog(kSession, QStringLiteral("start failed error=") + description);
    reportFault(QStringLiteral("session-start"), QStringLiteral("会话启动失败"), QStringLiteral("运行会话启动失败。"),
                FaultReportSeverity::critical, {{QStringLiteral("mode"), rawValue(mode)}, {QStringLiteral("error"), description}});
}

// Clears what the previous session left and sets the flags by mode. Drama begins listening: not
// paused, active phase entered, clock running. The other modes begin paused in the ready state,
// and the first toggleSessionPause() sets them going.
void AppViewModel::applySessionStartState()
{
    const AppMode mode = m_preferences.mode;
    const bool paused = mode != AppMode::drama;
    const MonotonicTime now = scheduler().monotonicNow();

    setIsSessionRunning(true);
    setIsSessionPaused(paused);
    m_state.session.isStoppingSession = false;
    resetSessionEnd();
    setHasSessionEnteredActivePhase(!paused);
    setHistory({});
    setShowsHistorySaveConfirmation(false);
    // With the old identifier still in place, archiving this session would replace the previous
    // session's entry in the recent history.
    m_state.sessionLifecycle.archivedHistoryID.reset();

    resetTranslationQueueForSessionStart();
    m_state.translationQueue.lectureLiveTranslationSourceText.clear();
    resetSessionPipelineState();

    // All marks take the same reading of the clock and of the decoded audio, so the stable and the
    // live transcript start level and no gap from before the session is counted.
    m_state.timing.lastStableAdvanceAt = now;
    m_state.timing.lastTranscriptAdvanceAt = now;
    m_state.timing.lastStableAdvanceAudio = decodedAudioSeconds();
    m_state.timing.lastTranscriptAdvanceAudio = m_state.timing.lastStableAdvanceAudio;
    m_state.timing.answerStreamStartedAt.reset();
    // The wall clock gives the start time of day, the monotonic one below is for measuring: a
    // change of the system time must not lengthen or shorten the session.
    setSessionStartedAt(scheduler().wallNow());
    m_state.timing.sessionStartedAt = now;
    m_state.timing.sessionElapsedBeforePause = 0;
    m_state.timing.sessionResumeStartedAt.reset();

    setCurrentConversationTurn(std::nullopt);
    setErrorText(std::nullopt);
    setAnswerFailureText(std::nullopt);
    setOverlayAlertMessage(std::nullopt);
    m_state.timing.lastSpeechFailureRecoveryAt.reset();

    setTranscript(listeningQuestionPlaceholder(mode));
    setStableTranscriptText(QString());
    setVolatileTranscriptText(QString());
    setShortAnswer(QString());
    setFormalAnswer(QString());
    setChineseHint(QString());
    resetLectureSummary();

    if (paused)
        setRuntimeStatusText(QStringLiteral("已暂停，点击开始识别"));
    else if (currentAudioInputSource() == AudioInputSource::microphone)
        setRuntimeStatusText(QStringLiteral("麦克风已启动，正在自动识别并翻译"));
    else
        setRuntimeStatusText(QStringLiteral("系统内录已启动，正在自动识别并翻译"));
    setTranslationEngineText(QStringLiteral("本地翻译"));
    setAnswerStatusText(paused ? answerStatusForPause(mode) : answerStatusForListening(mode));
    setAnswerSourceQuestionText(QString());
    setIsAnswerStreaming(false);

    if (paused) {
        setRuntimeState(SessionRuntimeState::ready, mode);
    } else {
        setRuntimeState(SessionRuntimeState::listening, mode);
        // Only a listening session has this mark. A session waiting for 开始 has none, so the wait
        // does not count towards its duration.
        m_state.timing.sessionResumeStartedAt = now;
    }
    // Has to follow resetSessionEnd(), which clears awaitsCaptureAudio and cancels
    // captureAudioCheck.
    awaitCaptureAudio();
}

// Called both at the start and at the stop, so that nothing of an earlier end reaches the next
// session. A leftover isFinishingHeard, for example, would make toggleSessionPause() ignore every
// press.
void AppViewModel::resetSessionEnd()
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    lifecycle.isFinishingHeard = false;
    lifecycle.finishHeardWatchdog.cancel();
    lifecycle.lastTranslationsCheck.cancel();
    lifecycle.finishBoundSeconds = 0;
    lifecycle.endNote.clear();
    lifecycle.captureFinishedForEnd = false;
    lifecycle.isRecognitionBehind = false;
    lifecycle.awaitsCaptureAudio = false;
    lifecycle.captureAudioCheck.cancel();
    lifecycle.captureRestarting = false;
    lifecycle.captureSoundSince.reset();
    lifecycle.choosesFolderOnSave = false;
    m_state.sessionTasks.lectureCommitOwed.reset();
    m_state.sessionTasks.finalHeardWhilePaused = false;
}

void AppViewModel::resetLectureSummary()
{
    setLectureSummaryResult(std::nullopt);
    setLectureSummaryStatusText(initialLectureSummaryStatusText());
    setIsLectureSummaryGenerating(false);
    // Clearing the shown fields is not enough: a summary still being generated was asked for with
    // the old text, so its request is invalidated too.
    invalidateLectureSummaryRequest();
}

// The committed, consumed and answered texts and the finalisation of a session.
void AppViewModel::resetSessionPipelineState()
{
    m_state.sessionTasks.pendingAnswerFinalizationTask.reset();
    m_state.sessionTasks.lectureCommitTask.reset();
    // Both structures are replaced whole, so a field added to them later is reset here as well, to
    // its default.
    m_state.transcriptPipeline = {};
    m_state.lectureFeed = {};
}

// Runs before the first wait of a start, so detection is reset even if the start is refused
// afterwards. Automatic mode waits for speech; a manual choice counts as locked, since there is
// nothing to detect.
void AppViewModel::prepareDramaAutoDetectionForSessionStart()
{
    if (m_preferences.mode != AppMode::drama)
        return;
    resetDramaAutoDetectionState(false, m_preferences.dramaSourceLanguageMode == DramaSourceLanguageMode::automatic
                                            ? DramaAutoDetectionPhase::waitingForSpeech
                                            : DramaAutoDetectionPhase::locked);
}

void AppViewModel::minimizePrimaryWindow()
{
    // Having no primary window is a normal case, and the call then does nothing.
    if (PrimaryWindow* window = primaryWindow())
        window->minimize();
}

void AppViewModel::restorePrimaryWindow()
{
    if (PrimaryWindow* window = primaryWindow())
        window->restore();
}

// Called at the start and at each resume, with the languages current at that moment. Without a
// translation engine it does nothing.
void AppViewModel::warmTranslation()
{
    // Started by the first text instead, its processes took the decoder's
    // processor while the speaker went on.
    if (m_services.translationEngine)
        m_services.translationEngine->warmUp(currentSourceLanguage().localeLanguage(),
                                             currentTargetLanguage().localeLanguage());
}

// --- Pause and resume ---

void AppViewModel::toggleSessionPause()
{
    // The first press in a mode that starts paused comes through here as well: it is a resume
    // without a pause before it, so no listened time is settled and only the mark is set.
    if (!m_isSessionRunning)
        return;
    // Ending: a pause would drop the words still to come; once capture has
    // stopped for the end, only declining the end listens again.
    if (m_state.sessionLifecycle.isFinishingHeard || m_state.sessionLifecycle.captureFinishedForEnd) {
        debugLog(kSession, QStringLiteral("pause ignored while ending"));
        return;
    }
    const bool paused = !m_isSessionPaused;
    const AppMode mode = m_preferences.mode;
    SessionTiming& timing = m_state.timing;
    SessionTasks& tasks = m_state.sessionTasks;

    // The listened time is settled before the flag changes: whatever hears
    // of the pause or the resume reads the session's clock at once.
    if (paused && timing.sessionResumeStartedAt) {
        // Adds the stretch since the last resume to the total and drops the mark, so that the same
        // stretch cannot be counted twice.
        const MonotonicTime listened = scheduler().monotonicNow() - *timing.sessionResumeStartedAt;
        timing.sessionElapsedBeforePause += std::chrono::duration<double>(listened).count();
        timing.sessionResumeStartedAt.reset();
    } else if (!paused) {
        timing.sessionResumeStartedAt = scheduler().monotonicNow();
    }
    setIsSessionPaused(paused);
    debugLog(kSession, QStringLiteral("pause toggled paused=") + boolText(paused));
    // What is said while paused is never heard; what was said before still is.
    m_services.speechRecognizer->pauseCapture(paused);

    if (paused) {
        // The waiting lecture commit does not fire during the pause; the resume calls
        // commitOwedLectureText() for what is still owed.
        tasks.lectureCommitTask.reset();
        interruptAnswerForPause();
        suspendTranslationQueue();
        setAnswerStatusText(answerStatusForPause(mode));
        setRuntimeStatusText(QStringLiteral("已暂停"));
        tasks.microphoneWatchdogTask.reset();
        return;
    }

    // Stopped while the session was paused long enough to idle: started
    // again now, not by the first text heard.
    warmTranslation();
    // Stays set until the session stops: from here on a pause offers 继续, no longer 开始.
    setHasSessionEnteredActivePhase(true);
    setAnswerStatusText(answerStatusForListening(mode));
    setRuntimeStatusText(currentAudioInputSource() == AudioInputSource::microphone
                             ? QStringLiteral("继续麦克风收音并翻译")
                             : QStringLiteral("继续系统内录并翻译"));
    setRuntimeState(SessionRuntimeState::listening, mode);
    setOverlayAlertMessage(std::nullopt);
    resetMicrophoneWatchdog(true);
    resumeTranslationQueue();
    commitOwedLectureText();
    // A final result that arrived during the pause is handed on once. The exchange clears the
    // flag, so the next resume does not evaluate it again.
    evaluateQuestionPipeline(std::exchange(tasks.finalHeardWhilePaused, false));
    awaitCaptureAudio();
    // Capture broke while paused: listening goes on only once it is back.
    recoversOwedCapture();
}

// --- End of session ---

namespace {

// The draft on screen is the last recorded turn when it shows the same, or
// the same with a translation that came only after the turn was recorded.
bool draftShowsRecordedTurn(const ConversationTurn& recorded, const ConversationTurn& draft)
{
    using TranscriptText::trimmed;
    // Accepts a translation that was empty when recorded or is the same now. An empty one against
    // 你好 is the same turn completed; 你好 against 您好 is a different one.
    const auto keptOrFilled = [](const QString& kept, const QString& shown) {
        return trimmed(kept).isEmpty() || trimmed(kept) == trimmed(shown);
    };
    return trimmed(recorded.question) == trimmed(draft.question)
        && trimmed(recorded.shortAnswer) == trimmed(draft.shortAnswer)
        && keptOrFilled(recorded.translation, draft.translation)
        && keptOrFilled(recorded.answerTranslation, draft.answerTranslation);
}

// The last recorded turn shown again in the language the target changed to:
// the turn stays as it was recorded, in its own language.
bool draftRetranslatesRecordedTurn(const ConversationTurn& recorded, const ConversationTurn& draft)
{
    using TranscriptText::trimmed;
    // Translations are not compared, since they are expected to differ between two target
    // languages. A turn without its languages never matches.
    return recorded.languages && draft.languages
        && recorded.languages->target.translationIdentifier() != draft.languages->target.translationIdentifier()
        && trimmed(recorded.question) == trimmed(draft.question)
        && trimmed(recorded.shortAnswer) == trimmed(draft.shortAnswer);
}

} // namespace

// Builds the turns to be kept from the live state without changing it, so it must be called before
// stopSession(). Lecture adds its open turn to the history and drama has its own snapshot. The
// remaining modes use the compiled history and, if they show answers, either annotate the current
// turn or take in the draft.
std::vector<ConversationTurn> AppViewModel::currentSessionHistorySnapshot() const
{
    if (m_preferences.mode == AppMode::lecture) {
        std::vector<ConversationTurn> turns = m_history;
        if (std::optional<ConversationTurn> live = currentLectureConversationTurnIfNeeded())
            turns.push_back(std::move(*live));
        return turns;
    }
    if (m_preferences.mode == AppMode::drama)
        return dramaHistorySnapshot();
    std::vector<ConversationTurn> turns = compiledHistory();
    if (!showsAnswerPanel(m_preferences.mode))
        return turns;
    if (m_currentConversationTurn) {
        // An answer cut short is kept as its panel shows it, not as a whole one.
        const std::optional<QString> brokenOff = brokenOffAnswerNote();
        // Only the copy is changed, and only the turn on screen: its partial answer gets the note
        // on a new line. A turn without any answer text gets no note.
        for (ConversationTurn& turn : turns)
            if (brokenOff && turn.id == m_currentConversationTurn->id && !TextUtils::isBlank(turn.shortAnswer))
                turn.shortAnswer = TextUtils::trimmed(turn.shortAnswer) + QLatin1Char('\n') + *brokenOff;
        return turns;
    }
    if (std::optional<ConversationTurn> draft = currentDraftQATurnIfNeeded()) {
        // Must come before the next test. A turn recorded without a translation also passes
        // draftShowsRecordedTurn(), and the draft in the new target language would then replace
        // it.
        if (!turns.empty() && draftRetranslatesRecordedTurn(turns.back(), *draft))
            return turns;
        if (!turns.empty() && draftShowsRecordedTurn(turns.back(), *draft))
            turns.back() = std::move(*draft);
        else
            turns.push_back(std::move(*draft));
    }
    return turns;
}

// A failure already shown to the user takes precedence over the general text. No value means the
// answer is complete as it stands.
std::optional<QString> AppViewModel::brokenOffAnswerNote() const
{
    if (m_answerFailureText)
        return *m_answerFailureText;
    // Still streaming, or cut by a pause and not asked again: the end leaves it unfinished.
    if (m_isAnswerStreaming || m_state.transcriptPipeline.interruptedQuestion)
        return QStringLiteral("回答生成失败：会话结束时回答尚未完成");
    return std::nullopt;
}

// The order is snapshot, recent history, chosen file, stop. An empty snapshot goes straight to the
// stop and writes nothing. If the file cannot be written, the session is already in the recent
// history or waiting for it, and this method can be called again for another try.
void AppViewModel::finishStopSession(bool saveHistory)
{
    setShowsHistorySaveConfirmation(false);
    const std::vector<ConversationTurn> snapshot = currentSessionHistorySnapshot();
    if (snapshot.empty()) {
        stopSession();
        return;
    }
    // A recent history that cannot be written (a full disk) never keeps the
    // session going: the session waits in memory for the next write that
    // succeeds, and the user reads why once it has ended, and what the wait
    // risks.
    const std::optional<QString> archiveFailure = archiveRecentHistorySnapshot(snapshot);
    // Called only after stopSession(), which clears the error text and would wipe the message.
    const auto tellArchiveFailure = [&] {
        if (archiveFailure)
            setErrorText(QStringLiteral("保存最近历史失败：") + *archiveFailure
                         + QStringLiteral("。这次的记录先留在内存中，磁盘有空间后，结束下一次辅助或退出应用时会再保存；"
                                          "退出时仍没有空间则会丢失"));
        else
            showPendingHistoryNotice();
    };
    if (!saveHistory) {
        stopSession();
        tellArchiveFailure();
        return;
    }
    try {
        saveHistorySnapshot(snapshot);
    } catch (const std::exception& error) {
        // The session goes on, capture still stopped, so that the user can
        // choose another folder or end without the file.
        setErrorText(QStringLiteral("保存历史失败：") + AccountFailures::userMessage(error));
        debugLog(kSession, QStringLiteral("history save failed error=") + AccountFailures::errorDescription(error));
        setRuntimeStatusText(QStringLiteral("请重新选择保存位置后再试"));
        // Holds until the next resetSessionEnd(), that is, until the session really stops or
        // another one starts.
        m_state.sessionLifecycle.choosesFolderOnSave = true;
        return;
    }
    stopSession();
    // Set after stopSession(), which puts its own 已停止辅助 on the status line.
    setRuntimeStatusText(QStringLiteral("历史已保存并结束辅助"));
    setErrorText(std::nullopt);
    tellArchiveFailure();
}

// Returns the text for the user if writing failed, or no value if nothing was left to write or all
// of it was written. Sessions from earlier failures are written along with this one.
std::optional<QString> AppViewModel::archiveRecentHistorySnapshot(const std::vector<ConversationTurn>& snapshot)
{
    queueSessionForRecentHistory(snapshot);
    if (m_state.launch.unarchivedHistory.empty())
        return std::nullopt;
    const std::optional<QString> failure = archiveUnarchivedHistory();
    // Refreshed after a failure too, because some of the waiting sessions may have been written
    // before it.
    refreshRecentHistorySessions();
    return failure;
}

void AppViewModel::queueSessionForRecentHistory(const std::vector<ConversationTurn>& snapshot)
{
    RecentHistorySession session;
    // Turns with neither a question nor an answer are left out, even if they carry a translation.
    // If none remain, the queue stays as it was.
    for (const ConversationTurn& turn : snapshot)
        if (!TextUtils::isBlank(turn.question) || !TextUtils::isBlank(turn.shortAnswer))
            session.turns.push_back(turn);
    if (session.turns.empty())
        return;
    // A second end attempt of the same session (after a failed save) replaces its entry.
    std::optional<QUuid>& archivedID = m_state.sessionLifecycle.archivedHistoryID;
    // The first try keeps the new session's own identifier. A second try builds another session
    // object but takes over the stored identifier, so both tries count as one session.
    if (!archivedID)
        archivedID = session.id;
    session.id = *archivedID;
    session.mode = m_preferences.mode;
    session.accountScope = currentAccountScope();
    session.sourceLanguageDisplayName = currentSourceLanguage().displayName();
    session.targetLanguageDisplayName = currentTargetLanguage().displayName();
    session.endedAt = Timestamp::fromDateTime(scheduler().wallNow());
    // Sessions an earlier failure left waiting go first; this one replaces
    // its own earlier try.
    std::vector<RecentHistorySession>& waiting = m_state.launch.unarchivedHistory;
    std::erase_if(waiting, [&](const RecentHistorySession& kept) { return kept.id == session.id; });
    waiting.push_back(std::move(session));
}

// Writes the waiting sessions from the front, oldest first, and stops at the first failure. With
// three waiting and the second failing, the first is gone from the list, two remain in order, and
// the error text is returned.
std::optional<QString> AppViewModel::archiveUnarchivedHistory()
{
    std::vector<RecentHistorySession>& waiting = m_state.launch.unarchivedHistory;
    while (!waiting.empty()) {
        try {
            if (m_services.recentHistoryStore->insert(waiting.front()))
                m_state.launch.historyNoticeDue = true;
            // Removed only after insert() has returned: if it throws, the session is still in the
            // list for the next try.
            waiting.erase(waiting.begin());
        } catch (const std::exception& error) {
            debugLog(QStringLiteral("history"), QStringLiteral("archive failed error=") + AccountFailures::errorDescription(error)
                                                    + QStringLiteral(" waiting=") + QString::number(waiting.size()));
            return AccountFailures::userMessage(error);
        }
    }
    // Reached only when nothing is waiting any more. The copy kept aside is then no longer needed,
    // and the exchange makes sure it is cleared once.
    if (std::exchange(m_state.launch.unarchivedHistoryKeptAside, false))
        m_services.unarchivedHistoryStore->clear();
    return std::nullopt;
}

// Marks the rows whose translation was cut off and writes the document. It reads the translation
// queue, so it has to run before stopSession() resets that. Errors go to finishStopSession(),
// which keeps the session going.
void AppViewModel::saveHistorySnapshot(const std::vector<ConversationTurn>& snapshot)
{
    const QString folder = historySaveDirectoryURL();
    // Rows whose translation was still under way when the end came.
    QSet<QUuid> awaited;
    const auto note = [&](const LocalTranslationRequest& request) {
        if (request.context.isForTurn())
            awaited.insert(request.context.turnID());
    };
    // The request being worked on is held apart from the queued ones, so both places are searched.
    if (m_pendingLocalTranslationRequest)
        note(*m_pendingLocalTranslationRequest);
    for (const LocalTranslationRequest& request : m_state.translationQueue.queuedTranslationRequests)
        note(request);
    // Drama asks for the translation of all it heard at once: a line left
    // without one while that was under way had its translation cut off.
    const bool dramaAwaits = m_preferences.mode == AppMode::drama && lastTranslationsPending();
    // The row still open when the end came short had its preview's
    // translation held back while recognition was behind: none reached it in time.
    const bool cutShort = m_state.sessionLifecycle.endCutShort;
    // The loop below pairs items[i] with snapshot[i], so feedItems() has to give one item for each
    // turn, in the same order.
    std::vector<TranscriptFeedItem> items = feedItems(snapshot);
    for (size_t i = 0; i < items.size(); ++i)
        items[i].translationPending = awaited.contains(snapshot[i].id)
                                   || ((dramaAwaits || (cutShort && i + 1 == items.size()))
                                       && TextUtils::isBlank(snapshot[i].translation));
    HistoryDocument::writeUnique(folder, scheduler().wallNow().toLocalTime(), historyDocumentText(items));
}

// Discards the session without asking or saving, so whatever is to be kept must have been read
// before. It does not require a running session: a start still under way is ended as well.
void AppViewModel::stopSession()
{
    debugLog(kSession, QStringLiteral("stop requested"));
    m_state.session.isStoppingSession = true;
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    // A start still under way gives up at its next step.
    lifecycle.startGeneration.next();
    // Cleared here because the overtaken start will not do it: its StartingFlag finds the
    // generation changed and leaves the flag alone.
    lifecycle.isStarting = false;
    lifecycle.captureGeneration.next();
    lifecycle.minimizeAfterStart.cancel();
    // Kept until this point so that repeated tries to end the same session share one history
    // entry.
    lifecycle.archivedHistoryID.reset();
    resetSessionEnd();
    m_services.speechRecognizer->stop();

    SessionTasks& tasks = m_state.sessionTasks;
    tasks.lectureCommitTask.reset();
    tasks.answerStreamTask.cancel();
    tasks.questionReadinessTask.cancel();
    tasks.microphoneWatchdogTask.cancel();
    resetTranslationQueueForSessionStop();

    setIsSessionRunning(false);
    setIsSessionPaused(false);
    setHasSessionEnteredActivePhase(false);
    setShowsHistorySaveConfirmation(false);
    resetSessionPipelineState();

    SessionTiming& timing = m_state.timing;
    timing.lastTranscriptAdvanceAt = scheduler().monotonicNow();
    timing.lastTranscriptAdvanceAudio = decodedAudioSeconds();
    timing.answerStreamStartedAt.reset();
    setSessionStartedAt(std::nullopt);
    timing.sessionStartedAt.reset();
    timing.sessionElapsedBeforePause = 0;
    timing.sessionResumeStartedAt.reset();

    const AppMode mode = m_preferences.mode;
    setHistory({});
    setCurrentConversationTurn(std::nullopt);
    setTranscript(waitingQuestionPlaceholder(mode));
    setShortAnswer(QString());
    setStableTranscriptText(QString());
    setVolatileTranscriptText(QString());
    setAnswerStatusText(answerStatusForListening(mode));
    setAnswerSourceQuestionText(QString());
    setIsAnswerStreaming(false);
    setFormalAnswer(QString());
    setChineseHint(QString());
    resetLectureSummary();
    setTranslationEngineText(QStringLiteral("本地翻译优先"));
    setLatencyText(QStringLiteral("-"));
    setErrorText(std::nullopt);
    setAnswerFailureText(std::nullopt);
    setOverlayAlertMessage(std::nullopt);
    timing.lastTranscriptEventAt.reset();
    timing.lastSpeechFailureRecoveryAt.reset();
    m_state.session.microphoneAutoReconnectAttempted = false;

    // Automatic drama goes back to idle, ready to detect in the next session. A manual choice, or
    // any other mode, is left locked.
    resetDramaAutoDetectionState(false, mode == AppMode::drama
                                                && m_preferences.dramaSourceLanguageMode == DramaSourceLanguageMode::automatic
                                            ? DramaAutoDetectionPhase::idle
                                            : DramaAutoDetectionPhase::locked);
    setRuntimeStatusText(QStringLiteral("已停止辅助"));
    // The preparation is checked again, so the mode offers a new start only if it could pass that
    // gate of startSession().
    setRuntimeState(isCurrentModePreparationReady() ? SessionRuntimeState::ready : documentsSelectedState(mode), mode);
    m_services.overlayController->hide();
    restorePrimaryWindow();
    resetQAAudioDefaults(mode);
}

void AppViewModel::handleModeChanged()
{
    // A start under way was for the previous mode.
    if (m_state.sessionLifecycle.isStarting) {
        // The overtaken start notices this after its current wait. The capture generation is left
        // unchanged, so if that start has already begun to open the recogniser, it stops it
        // itself.
        m_state.sessionLifecycle.startGeneration.next();
        m_state.sessionLifecycle.isStarting = false;
    }
    const AppMode mode = m_preferences.mode;
    resetQAAudioDefaults(mode);
    if (mode == AppMode::drama)
        syncDramaAutoDetectionPresentationState();
    else
        resetDramaAutoDetectionState(false, DramaAutoDetectionPhase::idle);
    // During a session the texts on screen belong to what has been heard, so the placeholders are
    // written only when none is running.
    if (!m_isSessionRunning) {
        setTranscript(waitingQuestionPlaceholder(mode));
        setTranslation(currentTargetLanguage().displayName() + QStringLiteral("理解会出现在这里"));
        setAnswerStatusText(answerStatusForListening(mode));
    }
    // Asks neither for the sheet nor for a download. The audit that follows may do both: it opens
    // the sheet for a signed-in user and reads the translation status this check publishes.
    refreshTranslationAvailability(false, false);
    refreshPermissionAudit(m_isSignedIn, PermissionSheetContext::currentMode);
    showPendingLanguageNotice();
}

// --- Presentation ---

bool AppViewModel::isSessionAwaitingFirstStart() const
{
    return m_isSessionRunning && m_isSessionPaused && !m_hasSessionEnteredActivePhase;
}

// Three titles for one button: 开始 before the first resume, 继续 while paused later, 暂停 while
// listening. Drama enters the active phase at its start and so begins with 暂停.
QString AppViewModel::currentSessionPrimaryActionTitle() const
{
    if (m_preferences.mode != AppMode::drama && isSessionAwaitingFirstStart())
        return QStringLiteral("开始");
    return m_isSessionPaused ? QStringLiteral("继续") : QStringLiteral("暂停");
}

// Uses the same conditions in the same order as the title, so colour and wording agree: blue for
// 开始, green for 继续, amber for 暂停. Change them together.
SessionButtonColor AppViewModel::currentSessionPrimaryActionFillColor() const
{
    if (m_preferences.mode != AppMode::drama && isSessionAwaitingFirstStart())
        return SessionButtonColors::blue;
    return m_isSessionPaused ? SessionButtonColors::green : SessionButtonColors::amber;
}

// Follows from the fill colour instead of the session state: black on amber, white on the other
// two.
SessionButtonColor AppViewModel::currentSessionPrimaryActionForegroundColor() const
{
    return currentSessionPrimaryActionFillColor() == SessionButtonColors::amber ? SessionButtonColors::black
                                                                                : SessionButtonColors::white;
}

// Where the choice is stored depends on the mode: the pre and interview sources live in the
// session state, while the lecture source comes from the preferences. The last return serves only
// a value outside the enumerators.
AudioInputSource AppViewModel::currentAudioInputSource() const
{
    switch (m_preferences.mode) {
    case AppMode::pre:
        return m_state.session.preSessionAudioInputSource;
    case AppMode::interview:
        return m_state.session.interviewSessionAudioInputSource;
    case AppMode::lecture:
        return m_preferences.lectureAudioInputSource;
    case AppMode::drama:
        return preferredAudioSource(AppMode::drama);
    }
    return AudioInputSource::systemAudio;
}

void AppViewModel::setRuntimeState(SessionRuntimeState state, AppMode mode)
{
    switch (mode) {
    case AppMode::pre:
        setPreRuntimeState(state);
        break;
    case AppMode::interview:
        setInterviewRuntimeState(state);
        break;
    case AppMode::lecture:
        setLectureRuntimeState(state);
        break;
    case AppMode::drama:
        setDramaRuntimeState(state);
        break;
    }
}

// Settled time plus the stretch since the last resume. Resumed at 100 s, paused at 160 s and
// resumed at 200 s, the session shows 60 + 30 = 90 s at 230 s; the pause is not counted. The lower
// bound covers a moment earlier than the resume mark, which would give a negative stretch.
double AppViewModel::elapsedSessionDuration(MonotonicTime at) const
{
    double elapsed = m_state.timing.sessionElapsedBeforePause;
    if (m_isSessionRunning && !m_isSessionPaused && m_state.timing.sessionResumeStartedAt)
        elapsed += std::chrono::duration<double>(at - *m_state.timing.sessionResumeStartedAt).count();
    return std::max(elapsed, 0.0);
}

// Cuts off fractions and does not carry minutes into hours: 59.9 s gives 00:59, and 3725.9 s gives
// 62:05. Two digits are the minimum width, so 100 minutes and more simply take three.
QString AppViewModel::formattedSessionDuration(MonotonicTime at) const
{
    const qint64 seconds = std::max<qint64>(qint64(std::trunc(elapsedSessionDuration(at))), 0);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

