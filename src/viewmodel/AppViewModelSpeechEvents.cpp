// The recogniser's events on the main thread, its audio clock, recovery from
// capture failures, capture restarts with the audio-source selectors, and the
// microphone watchdog.
#include "viewmodel/AppViewModel.h"

#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {
const QString kSpeechEvent = QStringLiteral("speech-event");
const QString kSession = QStringLiteral("session");

// Recovery cooldown, watchdog period and silence limit.
constexpr Scheduler::Duration speechFailureRecoveryCooldown = std::chrono::seconds(8);
// A sound server that a service manager restarts is back within a second or
// two; one that takes longer is asked again at most every 5 s.
constexpr Scheduler::Duration captureRetryFirstDelay = std::chrono::milliseconds(500);
constexpr Scheduler::Duration captureRetryLongestDelay = std::chrono::seconds(5);
constexpr Scheduler::Duration microphoneWatchdogPeriod = std::chrono::seconds(7);
constexpr double microphoneSilenceLimitSeconds = 7.0;

// Matched against the lower-cased text with a plain substring test.
constexpr std::array ignoredSpeechFailureMessages{
    u"recognition request was canceled", u"recognition request was cancelled", u"no speech detected"};

template <size_t N>
bool containsAny(const QString& lowered, const std::array<const char16_t*, N>& markers)
{
    for (const char16_t* marker : markers)
        if (lowered.contains(QString::fromUtf16(marker)))
            return true;
    return false;
}

// A broken capture that a restart can mend: decided by its reason alone,
// the texts being the user's to read.
bool isRecoverableSpeechFailure(AudioFailureReason reason)
{
    return reason == AudioFailureReason::soundServerUnavailable;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString optionalSeconds(const std::optional<double>& value)
{
    return value ? QString::asprintf("%.2f", *value) : QStringLiteral("nil");
}

double secondsBetween(MonotonicTime from, MonotonicTime to)
{
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

// --- Events ---

SpeechRecognition::EventHandler AppViewModel::speechEventHandler()
{
    // Each event is handled on a later turn of its own, in arrival order.
    return [self = QPointer<AppViewModel>(this), scheduler = m_services.scheduler](const SpeechEvent& event) {
        if (!self)
            return;
        ++self->m_state.timing.speechEventsOnTheirWay;
        scheduler->later(self, [self, event] {
            if (!self)
                return;
            --self->m_state.timing.speechEventsOnTheirWay;
            self->handleSpeechEvent(event);
        });
    };
}

void AppViewModel::handleSpeechEvent(const SpeechEvent& event)
{
    switch (event.kind()) {
    case SpeechEvent::Kind::transcript: {
        const SpeechTranscriptUpdate& update = event.update();
        // An event queued before a stop reaches the main thread after it: no
        // session may take it any more.
        if (!m_isSessionRunning || m_state.session.isStoppingSession) {
            debugLog(kSpeechEvent, QStringLiteral("transcript ignored without a running session text=")
                                       + TextUtils::graphemePrefix(update.text, 120));
            return;
        }
        m_state.timing.lastTranscriptEventAt = scheduler().monotonicNow();
        setOverlayAlertMessage(std::nullopt);
        m_state.sessionTasks.microphoneWatchdogTask.reset();
        m_state.session.microphoneAutoReconnectAttempted = false;
        debugLog(kSpeechEvent, QStringLiteral("transcript final=") + boolText(update.isFinal) + QStringLiteral(" style=")
                                   + caseName(update.deliveryStyle) + QStringLiteral(" text=")
                                   + TextUtils::graphemePrefix(update.text, 120));
        handleTranscriptUpdate(update);
        return;
    }
    case SpeechEvent::Kind::availabilityChanged:
        setLocalASRStatusText(event.isAvailable() ? QStringLiteral("本地识别已就绪") : QStringLiteral("本地识别不可用"));
        debugLog(kSpeechEvent, QStringLiteral("availability changed available=") + boolText(event.isAvailable()));
        return;
    case SpeechEvent::Kind::failure:
        break;
    }

    const QString& message = event.failureMessage();
    const QString& cause = event.failureCause();
    const AudioFailureReason reason = event.failureReason();
    const QString causeLog = cause.isEmpty() || cause == message ? QString() : QStringLiteral(" cause=") + cause;
    if (m_state.session.isStoppingSession) {
        debugLog(kSpeechEvent, QStringLiteral("failure ignored while stopping message=") + message + causeLog);
        return;
    }
    const std::optional<QString> shown = userVisibleSpeechFailureMessage(message);
    if (!shown) {
        debugLog(kSpeechEvent, QStringLiteral("failure suppressed message=") + message + causeLog);
        return;
    }
    // Ending: nothing is restarted; the end comes now with what was recognised.
    if (m_state.sessionLifecycle.isFinishingHeard) {
        failFinishingHeard(*shown);
        return;
    }
    // Capture stopped for the end: a late failure of the stopped run changes nothing.
    if (m_state.sessionLifecycle.captureFinishedForEnd) {
        debugLog(kSpeechEvent, QStringLiteral("failure ignored after the end message=") + *shown + causeLog);
        return;
    }
    // The status line says what broke: capture is not starting any more.
    stopAwaitingCaptureAudio();
    // A broken stream delivers nothing: the watchdog waits for the sound of the capture that replaces it.
    if (isRecoverableSpeechFailure(reason))
        m_state.sessionLifecycle.captureSoundSince.reset();
    if (shouldAutoRecoverFromSpeechFailure(reason)) {
        debugLog(kSpeechEvent, QStringLiteral("failure auto-recovering message=") + *shown + causeLog);
        setRuntimeStatusText(QStringLiteral("识别连接异常，正在恢复"));
        setErrorText(std::nullopt);
        setOverlayAlertMessage(std::nullopt);
        restartActiveCapture(m_preferences.mode, CaptureRestartReason::speechFailureRecovery);
        return;
    }
    // A broken stream not recovered now (paused, or the last recovery too
    // recent) would leave the session hearing nothing: it is recovered later.
    if (m_isSessionRunning && isRecoverableSpeechFailure(reason)) {
        holdBackSpeechFailureRecovery();
        // Not paused, capture comes back by itself once the cooldown is over.
        if (reason == AudioFailureReason::soundServerUnavailable && !m_isSessionPaused) {
            showSoundServerReconnecting(*shown, true);
            debugLog(kSpeechEvent, QStringLiteral("failure held back message=") + *shown + causeLog);
            return;
        }
    }
    if (const std::optional<QString> alert = microphoneOccupiedAlertMessageIfNeeded(reason)) {
        setOverlayAlertMessage(*alert);
        setErrorText(*alert);
        setRuntimeStatusText(QStringLiteral("麦克风被其他应用占用"));
        debugLog(kSpeechEvent, QStringLiteral("microphone occupied alert message=") + *shown + causeLog);
        return;
    }
    setErrorText(*shown);
    setRuntimeStatusText(QStringLiteral("识别错误"));
    debugLog(kSpeechEvent, QStringLiteral("failure message=") + *shown + causeLog);
}

void AppViewModel::handleTranscriptUpdate(const SpeechTranscriptUpdate& update)
{
    const QString category = QStringLiteral("transcript");
    // Paused, the recogniser hears nothing more: what still arrives was said
    // before the pause, and is kept.
    const QString text = TextUtils::trimmed(update.text);
    if (text.isEmpty()) {
        debugLog(category, QStringLiteral("ignored empty update"));
        return;
    }
    setRuntimeState(SessionRuntimeState::transcribing, m_preferences.mode);
    debugLog(category, QStringLiteral("received final=") + boolText(update.isFinal) + QStringLiteral(" style=")
                           + caseName(update.deliveryStyle) + QStringLiteral(" start=")
                           + optionalSeconds(update.rangeStartSeconds) + QStringLiteral(" dur=")
                           + optionalSeconds(update.rangeDurationSeconds) + QStringLiteral(" text=")
                           + TextUtils::graphemePrefix(text, 160));
    if (std::exchange(m_state.transcriptPipeline.awaitsRestartedRecogniserText, false))
        beginTextOfRestartedRecogniser(update.deliveryStyle);
    TranscriptPipelineState& pipeline = m_state.transcriptPipeline;
    pipeline.liveSentenceEndsGuessed = !update.isFinal && update.sentenceEndGuessed;
    // A cumulative partial's stable part is cut at the marks it carries.
    if (update.isFinal || update.deliveryStyle == SpeechTranscriptDeliveryStyle::cumulative)
        pipeline.committedEndGuessed = update.sentenceEndGuessed;
    if (update.deliveryStyle == SpeechTranscriptDeliveryStyle::rangedVolatile)
        handleRangedTranscript(text, update);
    else
        handleCumulativeTranscript(text, update.isFinal);
}

// --- The recogniser's audio clock ---

std::optional<double> AppViewModel::decodedAudioSeconds() const
{
    return m_services.speechRecognizer ? m_services.speechRecognizer->decodedAudioSeconds() : std::nullopt;
}

MonotonicTime AppViewModel::stillSince(MonotonicTime at, std::optional<double> decodedAt) const
{
    // Results the recogniser has sent and this model has not read yet may
    // change the text: the audio they cover is no pause.
    if (m_state.timing.speechEventsOnTheirWay > 0)
        return MonotonicTime::zero();
    const MonotonicTime onClock = scheduler().monotonicNow() - at;
    const std::optional<double> decoded = decodedAudioSeconds();
    if (!decoded || !decodedAt)
        return onClock;
    // Speech the recogniser has not decoded yet may still change the text:
    // only audio decoded since then can be a pause.
    const auto inAudio = MonotonicTime(std::llround(std::max(0.0, *decoded - *decodedAt) * 1000));
    return std::min(onClock, inAudio);
}

// --- Failure texts and recovery ---

std::optional<QString> AppViewModel::userVisibleSpeechFailureMessage(const QString& message)
{
    const QString trimmed = TextUtils::trimmed(message);
    if (containsAny(TextUtils::lowercased(trimmed), ignoredSpeechFailureMessages))
        return std::nullopt;
    return trimmed;
}

bool AppViewModel::shouldAutoRecoverFromSpeechFailure(AudioFailureReason reason)
{
    if (!m_isSessionRunning || m_isSessionPaused || m_state.session.isStoppingSession)
        return false;
    if (!isRecoverableSpeechFailure(reason))
        return false;
    const MonotonicTime now = scheduler().monotonicNow();
    std::optional<MonotonicTime>& last = m_state.timing.lastSpeechFailureRecoveryAt;
    if (last && now - *last < speechFailureRecoveryCooldown)
        return false;
    last = now;
    return true;
}

std::optional<QString> AppViewModel::microphoneOccupiedAlertMessageIfNeeded(AudioFailureReason reason) const
{
    if (currentAudioInputSource() != AudioInputSource::microphone || reason != AudioFailureReason::deviceBusy)
        return std::nullopt;
    return QStringLiteral("检测到麦克风可能正被其他应用占用，请先结束微信、Teams 或其他通话应用后再继续。");
}

// At the end of the cooldown, or at the resume when paused.
void AppViewModel::holdBackSpeechFailureRecovery()
{
    m_state.session.captureOwedRecovery = m_state.sessionLifecycle.captureGeneration.current();
    TaskHandle& task = m_state.sessionTasks.heldBackRecoveryTask;
    const std::optional<MonotonicTime>& last = m_state.timing.lastSpeechFailureRecoveryAt;
    if (m_isSessionPaused) {
        task.reset();
        debugLog(kSession, QStringLiteral("capture recovery waits for the resume"));
        return;
    }
    const Scheduler::Duration wait =
        last ? std::max(Scheduler::Duration::zero(), *last + speechFailureRecoveryCooldown - scheduler().monotonicNow())
             : Scheduler::Duration::zero();
    debugLog(kSession, QStringLiteral("capture recovery held back for=%1ms").arg(qint64(wait.count())));
    runHeldBackSpeechFailureRecovery(m_preferences.mode, wait, task.restart());
}

QCoro::Task<> AppViewModel::runHeldBackSpeechFailureRecovery(AppMode mode, Scheduler::Duration delay, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    const std::shared_ptr<Scheduler> clock = m_services.scheduler;
    co_await sleepFor(*clock, delay, token);
    if (token.isCancelled() || !self)
        co_return;
    // Paused meanwhile: the resume recovers it.
    if (m_isSessionPaused || m_preferences.mode != mode)
        co_return;
    recoversOwedCapture();
}

bool AppViewModel::recoversOwedCapture()
{
    const std::optional<quint64> owed = std::exchange(m_state.session.captureOwedRecovery, std::nullopt);
    m_state.sessionTasks.heldBackRecoveryTask.reset();
    // Any restart, a stop or a new session since has replaced that capture.
    if (!owed || !m_isSessionRunning || m_state.session.isStoppingSession
        || !m_state.sessionLifecycle.captureGeneration.isCurrent(*owed))
        return false;
    // Not a new failure: the cooldown still runs from the last one recovered at once.
    debugLog(kSpeechEvent, QStringLiteral("failure auto-recovering after being held back"));
    setRuntimeStatusText(QStringLiteral("识别连接异常，正在恢复"));
    setErrorText(std::nullopt);
    setOverlayAlertMessage(std::nullopt);
    restartActiveCapture(m_preferences.mode, CaptureRestartReason::speechFailureRecovery);
    return true;
}

// --- Capture restart ---

void AppViewModel::restartActiveCapture(AppMode mode, CaptureRestartReason reason)
{
    // Ending has stopped capture for good unless the end is declined.
    if (m_state.sessionLifecycle.isFinishingHeard || m_state.sessionLifecycle.captureFinishedForEnd) {
        debugLog(kSession, rawValue(mode) + QStringLiteral(" capture restart dropped while finishing reason=")
                               + captureRestartReasonText(reason));
        return;
    }
    // Source and locale as they are now; a newer restart or a stop supersedes this one.
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    const quint64 capture = lifecycle.captureGeneration.next();
    lifecycle.captureSoundSince.reset();
    if (!restartKeepsFailureStatus(reason)) {
        lifecycle.captureRestarting = true;
        awaitCaptureAudio();
    }
    SessionTasks& tasks = m_state.sessionTasks;
    tasks.captureRetryTask.reset();
    if (reason != CaptureRestartReason::soundServerRetry)
        tasks.captureRetryDelay = {};
    runCaptureRestart(mode, reason, currentAudioInputSource(), currentSpeechLocaleIdentifier(), capture);
}

QCoro::Task<> AppViewModel::runCaptureRestart(AppMode mode, CaptureRestartReason reason, AudioInputSource source, QString locale,
                                              quint64 capture)
{
    QPointer<AppViewModel> self(this);
    // The end asked for meanwhile stops it too: nothing opens capture then.
    const auto stillWanted = [&] {
        return m_isSessionRunning && m_preferences.mode == mode && !m_state.sessionLifecycle.captureFinishedForEnd
               && m_state.sessionLifecycle.captureGeneration.isCurrent(capture);
    };
    if (!stillWanted())
        co_return;

    const PermissionAudit audit = co_await m_services.speechRecognizer->currentPermissionAudit(locale);
    if (!self || !stillWanted())
        co_return;
    applyPermissionAudit(audit, source);
    if (!audit.hasRequiredAccess(source)) {
        stopAwaitingCaptureAudio();
        // The overlay shows the status line while the sheet asks: it names
        // what is missing (the recogniser's own message would read as ready).
        setErrorText(audit.summary(source));
        setRuntimeStatusText(audit.summary(source));
        presentPermissionSheet(PermissionSheetContext::currentMode);
        co_return;
    }

    std::optional<QString> failure;
    QString failureCause;
    AudioFailureReason failureReason = AudioFailureReason::other;
    try {
        // What the old run captured and did not recognise yet goes on to the new one.
        co_await m_services.speechRecognizer->restart(locale, source, speechEventHandler());
    } catch (const SpeechStartError& error) {
        failure = error.description();
        failureCause = error.cause();
        failureReason = error.reason();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    if (!m_isSessionRunning) {
        // The session ended meanwhile: the microphone must not stay on, unless
        // a new start already owns the recogniser.
        if (!lifecycle.isStarting) {
            lifecycle.captureGeneration.next();
            m_services.speechRecognizer->stop();
        }
        debugLog(kSession, rawValue(mode) + QStringLiteral(" capture restart dropped reason=") + captureRestartReasonText(reason));
        co_return;
    }
    // A newer restart owns the recogniser, or the session now runs in another mode.
    if (!lifecycle.captureGeneration.isCurrent(capture))
        co_return;
    if (m_preferences.mode != mode) {
        stopAwaitingCaptureAudio();
        co_return;
    }
    // The old run has stopped whatever came of this one: its words are taken
    // into the session before the text of the run that follows (this one,
    // the end's, or a retry's). A failed restart leaves the live sentence
    // live until a run speaks again.
    endTextOfStoppedRecogniser(!failure);
    // The end was asked for meanwhile: the recogniser opened no capture and
    // finishes what it was handed, or the end has stopped it.
    if (lifecycle.captureFinishedForEnd) {
        debugLog(kSession, rawValue(mode) + QStringLiteral(" capture restart ended by the end reason=")
                               + captureRestartReasonText(reason));
        co_return;
    }

    if (failure) {
        stopAwaitingCaptureAudio();
        QString retry;
        if (const std::optional<QString> alert = microphoneOccupiedAlertMessageIfNeeded(failureReason)) {
            setOverlayAlertMessage(*alert);
            setErrorText(*alert);
            setRuntimeStatusText(QStringLiteral("麦克风被其他应用占用"));
        } else if (failureReason == AudioFailureReason::soundServerUnavailable) {
            // A later try keeps the alert the user has dismissed.
            showSoundServerReconnecting(*failure, reason != CaptureRestartReason::soundServerRetry);
            scheduleCaptureRetry(mode, capture);
            retry = QStringLiteral(" retry in=%1ms").arg(qint64(m_state.sessionTasks.captureRetryDelay.count()));
        } else {
            setErrorText(*failure);
            setRuntimeStatusText(QStringLiteral("切换音源失败"));
        }
        setRuntimeState(SessionRuntimeState::error, mode);
        debugLog(kSession, rawValue(mode) + QStringLiteral(" capture restart failed reason=") + captureRestartReasonText(reason)
                               + QStringLiteral(" error=") + *failure
                               + (failureCause.isEmpty() || failureCause == *failure ? QString()
                                                                                    : QStringLiteral(" cause=") + failureCause)
                               + retry);
        co_return;
    }

    m_state.sessionTasks.captureRetryDelay = {};
    setErrorText(std::nullopt);
    setOverlayAlertMessage(std::nullopt);
    m_state.timing.lastTranscriptEventAt.reset();
    setRuntimeStatusText(source == AudioInputSource::microphone ? QStringLiteral("已切换到麦克风")
                                                                : QStringLiteral("已切换到系统内录"));
    setRuntimeState(SessionRuntimeState::listening, mode);
    resetMicrophoneWatchdog(reason != CaptureRestartReason::microphoneWatchdog);
    lifecycle.captureRestarting = false;
    awaitCaptureAudio();
    debugLog(kSession, rawValue(mode) + QStringLiteral(" capture restarted reason=") + captureRestartReasonText(reason)
                           + QStringLiteral(" source=")
                           + rawValue(source) + QStringLiteral(" locale=") + locale);
}

void AppViewModel::showSoundServerReconnecting(const QString& failure, bool alert)
{
    // The overlay says it, as no view of a running session shows the error line.
    const QString notice = QStringLiteral("系统声音服务不可用，正在重连");
    if (alert)
        setOverlayAlertMessage(notice);
    setErrorText(failure);
    setRuntimeStatusText(notice);
}

void AppViewModel::scheduleCaptureRetry(AppMode mode, quint64 capture)
{
    SessionTasks& tasks = m_state.sessionTasks;
    tasks.captureRetryDelay = tasks.captureRetryDelay == Scheduler::Duration::zero()
                                  ? captureRetryFirstDelay
                                  : std::min(2 * tasks.captureRetryDelay, captureRetryLongestDelay);
    runCaptureRetry(mode, capture, tasks.captureRetryDelay, tasks.captureRetryTask.restart());
}

QCoro::Task<> AppViewModel::runCaptureRetry(AppMode mode, quint64 capture, Scheduler::Duration delay,
                                            CancelToken token)
{
    QPointer<AppViewModel> self(this);
    const std::shared_ptr<Scheduler> clock = m_services.scheduler;
    co_await sleepFor(*clock, delay, token);
    if (token.isCancelled() || !self)
        co_return;
    // Only for the restart that failed: a stop, a new session or any newer
    // restart (another source, another language) has moved the capture on.
    if (!m_isSessionRunning || m_preferences.mode != mode
        || !m_state.sessionLifecycle.captureGeneration.isCurrent(capture))
        co_return;
    restartActiveCapture(mode, CaptureRestartReason::soundServerRetry);
}

// --- Audio-source selectors ---

void AppViewModel::selectLectureAudioInputSource(AudioInputSource source)
{
    if (m_preferences.lectureAudioInputSource == source)
        return;
    updatePreferences([source](AppPreferences& preferences) { preferences.lectureAudioInputSource = source; });
    applyAudioSourceChange(AppMode::lecture);
}

void AppViewModel::selectPreAudioInputSource(AudioInputSource source)
{
    if (m_state.session.preSessionAudioInputSource == source)
        return;
    m_state.session.preSessionAudioInputSource = source;
    // Plain state, not a property: the views hear of it here.
    Q_EMIT sessionPresentationChanged();
    applyAudioSourceChange(AppMode::pre);
}

void AppViewModel::selectInterviewAudioInputSource(AudioInputSource source)
{
    if (m_state.session.interviewSessionAudioInputSource == source)
        return;
    m_state.session.interviewSessionAudioInputSource = source;
    // Plain state, not a property: the views hear of it here.
    Q_EMIT sessionPresentationChanged();
    applyAudioSourceChange(AppMode::interview);
}

void AppViewModel::applyAudioSourceChange(AppMode mode)
{
    if (m_preferences.mode != mode)
        return;
    refreshPermissionAudit(m_isSignedIn, PermissionSheetContext::currentMode);
    if (m_isSessionRunning)
        restartActiveCapture(mode, CaptureRestartReason::inputSourceChanged);
}

// --- Microphone watchdog ---

void AppViewModel::resetMicrophoneWatchdog(bool resetRecoveryState)
{
    m_state.sessionTasks.microphoneWatchdogTask.reset();
    m_state.timing.lastTranscriptEventAt.reset();
    m_state.timing.watchdogCapturedAudioSeconds = m_services.speechRecognizer->capturedAudioSeconds();
    if (resetRecoveryState)
        m_state.session.microphoneAutoReconnectAttempted = false;
    if (m_isSessionRunning && !m_isSessionPaused && currentAudioInputSource() == AudioInputSource::microphone)
        runMicrophoneWatchdog(m_state.sessionTasks.microphoneWatchdogTask.restart());
}

QCoro::Task<> AppViewModel::runMicrophoneWatchdog(CancelToken token)
{
    QPointer<AppViewModel> self(this);
    const std::shared_ptr<Scheduler> clock = m_services.scheduler;
    while (!token.isCancelled()) {
        co_await sleepFor(*clock, microphoneWatchdogPeriod, token);
        if (token.isCancelled() || !self)
            co_return;
        evaluateMicrophoneWatchdog();
    }
}

void AppViewModel::evaluateMicrophoneWatchdog()
{
    TaskHandle& watchdog = m_state.sessionTasks.microphoneWatchdogTask;
    if (!m_isSessionRunning || m_isSessionPaused || currentAudioInputSource() != AudioInputSource::microphone
        || m_state.sessionLifecycle.captureFinishedForEnd) {
        watchdog.reset();
        return;
    }
    if (m_state.timing.lastTranscriptEventAt) {
        watchdog.reset();
        m_state.session.microphoneAutoReconnectAttempted = false;
        return;
    }
    // Sound still arrives: a quiet room, not a stalled microphone. A restart
    // now would lose the first words of whoever speaks next.
    const double captured = m_services.speechRecognizer->capturedAudioSeconds();
    if (std::exchange(m_state.timing.watchdogCapturedAudioSeconds, captured) != captured && captured > 0)
        return;
    // A capture still starting is not silent: it has not begun to listen.
    const std::optional<MonotonicTime>& sounding = m_state.sessionLifecycle.captureSoundSince;
    std::optional<MonotonicTime> reference =
        m_state.timing.sessionResumeStartedAt ? m_state.timing.sessionResumeStartedAt : m_state.timing.sessionStartedAt;
    if (!reference || !sounding)
        return;
    reference = std::max(*reference, *sounding);
    const double stalled = secondsBetween(*reference, scheduler().monotonicNow());
    if (stalled < microphoneSilenceLimitSeconds)
        return;
    const AppMode mode = m_preferences.mode;
    const QString stalledText = QString::asprintf("%.2f", stalled) + QStringLiteral("s");
    if (!m_state.session.microphoneAutoReconnectAttempted) {
        m_state.session.microphoneAutoReconnectAttempted = true;
        setRuntimeStatusText(QStringLiteral("检测到麦克风长时间无识别，正在重连"));
        debugLog(kSession, QStringLiteral("microphone watchdog reconnect mode=") + rawValue(mode)
                               + QStringLiteral(" stalled=") + stalledText);
        restartActiveCapture(mode, CaptureRestartReason::microphoneWatchdog);
        return;
    }
    setRuntimeStatusText(QStringLiteral("暂未检测到可识别的麦克风输入"));
    debugLog(kSession, QStringLiteral("microphone watchdog stopped without occupancy proof mode=") + rawValue(mode)
                           + QStringLiteral(" stalled=") + stalledText);
    watchdog.reset();
    m_state.session.microphoneAutoReconnectAttempted = false;
}
