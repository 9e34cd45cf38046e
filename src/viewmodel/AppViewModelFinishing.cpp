// Ending a session: capture stops at "结束", what was heard is recognised,
// committed and translated before the end is asked, within a bound the
// student is told; a recogniser behind catching up; what the overlays say of
// both; and a running session kept in the recent history at quit.
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "storage/UnarchivedHistoryStore.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/ViewModelTuning.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
const QString kSession = QStringLiteral("session");

// How often the end looks whether the last translations have come, and
// whether a capture (re)started delivers sound.
constexpr Scheduler::Duration lastTranslationsCheckPeriod = std::chrono::milliseconds(50);
constexpr Scheduler::Duration captureAudioCheckPeriod = std::chrono::milliseconds(100);

// Less than this is the resampler's own tail, not speech left out.
constexpr double unrecognisedWorthSaying = 0.5;

QString unrecognisedTail(double seconds)
{
    return QStringLiteral("最后约 %1 秒未能识别").arg(std::max(1, int(std::lround(seconds))));
}

Scheduler::Duration inMilliseconds(double seconds)
{
    return std::chrono::milliseconds(qint64(std::ceil(seconds * 1000)));
}
} // namespace

// --- What the session is doing ---

SessionActivity AppViewModel::sessionActivity() const
{
    const SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    if (!m_isSessionRunning)
        return lifecycle.isStarting ? SessionActivity::starting : SessionActivity::none;
    if (lifecycle.isFinishingHeard)
        return SessionActivity::finishing;
    // Capture stopped for the end: the dialog asks, or the answer is being
    // carried out (a save that failed is read before it asks again).
    if (lifecycle.captureFinishedForEnd)
        return m_showsHistorySaveConfirmation ? SessionActivity::asking : SessionActivity::ending;
    // Paused or not: what was said before the pause is still being recognised.
    if (lifecycle.isRecognitionBehind)
        return SessionActivity::behind;
    if (m_isSessionPaused)
        return SessionActivity::paused;
    if (lifecycle.awaitsCaptureAudio)
        return SessionActivity::starting;
    return SessionActivity::listening;
}

QString AppViewModel::sessionNoticeText() const
{
    switch (sessionActivity()) {
    case SessionActivity::starting:
        return m_isSessionRunning ? QStringLiteral("正在启动识别…") : QString();
    case SessionActivity::behind:
        return QStringLiteral("识别延迟，正在追赶");
    case SessionActivity::finishing:
        return QStringLiteral("正在识别剩余语音（最多约 %1 秒），再点结束可立即结束")
            .arg(m_state.sessionLifecycle.finishBoundSeconds);
    case SessionActivity::none:
    case SessionActivity::listening:
    case SessionActivity::paused:
    case SessionActivity::asking:
    case SessionActivity::ending:
        break;
    }
    return {};
}

QString AppViewModel::sessionStatusLine() const
{
    const QString notice = sessionNoticeText();
    if (!notice.isEmpty())
        return notice;
    switch (sessionActivity()) {
    case SessionActivity::paused:
        // Before the first "开始" the line says what it waits for; capture
        // that broke while paused says so until the resume mends it.
        if (isSessionAwaitingFirstStart() || m_state.session.captureOwedRecovery)
            return m_runtimeStatusText;
        return QStringLiteral("已暂停");
    case SessionActivity::asking:
        // Words of the finished run that come late change nothing here.
        return m_state.sessionLifecycle.finishFailed ? QStringLiteral("识别错误") : QStringLiteral("识别已结束");
    case SessionActivity::none:
    case SessionActivity::starting:
    case SessionActivity::listening:
    case SessionActivity::behind:
    case SessionActivity::finishing:
    case SessionActivity::ending:
        break;
    }
    return m_runtimeStatusText;
}

QString AppViewModel::sessionEndNote() const
{
    return m_state.sessionLifecycle.endNote;
}

QString AppViewModel::unrecognisedAtEndNote() const
{
    if (!m_state.sessionLifecycle.endNote.isEmpty())
        return m_state.sessionLifecycle.endNote;
    const double unrecognised = m_services.speechRecognizer->undecodedAudioSeconds();
    return unrecognised >= unrecognisedWorthSaying ? unrecognisedTail(unrecognised) : QString();
}

bool AppViewModel::sessionWorkWaitsForResume() const
{
    return m_isSessionPaused && !m_state.sessionLifecycle.isFinishingHeard;
}

void AppViewModel::recognitionBacklogChanged(bool behind)
{
    if (std::exchange(m_state.sessionLifecycle.isRecognitionBehind, behind) == behind)
        return;
    debugLog(kSession, behind ? QStringLiteral("recognition behind=true") : QStringLiteral("recognition behind=false"));
    Q_EMIT sessionPresentationChanged();
    if (!behind)
        translateLivePreviewAfterCatchUp();
}

void AppViewModel::awaitCaptureAudio()
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    lifecycle.captureAudioCheck.cancel();
    // Paused, nothing is taken: the resume looks again.
    const bool listens = m_isSessionRunning && !m_isSessionPaused && !lifecycle.captureFinishedForEnd;
    const bool sounds = !lifecycle.captureRestarting && m_services.speechRecognizer->capturedAudioSeconds() > 0;
    const bool waiting = listens && !sounds;
    if (listens && sounds && !lifecycle.captureSoundSince)
        lifecycle.captureSoundSince = scheduler().monotonicNow();
    if (std::exchange(lifecycle.awaitsCaptureAudio, waiting) != waiting)
        Q_EMIT sessionPresentationChanged();
    // A restart under way looks again once it has started.
    if (waiting && !lifecycle.captureRestarting)
        lifecycle.captureAudioCheck = scheduler().after(captureAudioCheckPeriod, this, [this] { awaitCaptureAudio(); });
}

void AppViewModel::stopAwaitingCaptureAudio()
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    lifecycle.captureAudioCheck.cancel();
    lifecycle.captureRestarting = false;
    if (std::exchange(lifecycle.awaitsCaptureAudio, false))
        Q_EMIT sessionPresentationChanged();
}

// --- Ending ---

void AppViewModel::requestStopSession()
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    if (lifecycle.isFinishingHeard) {
        // Asked again while the rest is recognised: it ends with what is shown.
        debugLog(kSession, QStringLiteral("stop requested again while finishing what was heard"));
        endWithWhatWasRecognised();
        return;
    }
    // Capture has stopped for the end already: asked again, with what the
    // end found unrecognised still said.
    if (!m_isSessionRunning || m_state.session.isStoppingSession || lifecycle.captureFinishedForEnd) {
        askToStopSession();
        return;
    }
    // Nothing is heard after the end is asked for: no recovery, retry or
    // watchdog opens capture again unless the end is declined.
    SessionTasks& tasks = m_state.sessionTasks;
    tasks.captureRetryTask.reset();
    tasks.heldBackRecoveryTask.reset();
    tasks.microphoneWatchdogTask.reset();
    m_state.session.captureOwedRecovery.reset();
    lifecycle.captureFinishedForEnd = true;
    lifecycle.endNote.clear();
    lifecycle.finishFailed = false;
    lifecycle.endCutShort = false;
    stopAwaitingCaptureAudio();

    const double undecoded = m_services.speechRecognizer->undecodedAudioSeconds();
    const quint64 capture = lifecycle.captureGeneration.current();
    QPointer<AppViewModel> self(this);
    if (m_services.speechRecognizer->finishHeard([self, capture] {
            if (self)
                self->finishedHeardSpeech(capture);
        })) {
        beginFinishingHeard(capture, undecoded);
        return;
    }
    // Nothing waits to be recognised: capture stops here, and a restart
    // under way opens none.
    lifecycle.captureGeneration.next();
    m_services.speechRecognizer->stop();
    askToStopSession();
}

void AppViewModel::beginFinishingHeard(quint64 capture, double undecoded)
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    lifecycle.isFinishingHeard = true;
    using namespace ViewModelTuning;
    const double bound = std::min(finishHeardMostSeconds,
                                  finishHeardBaseSeconds + finishHeardSecondsPerQueuedSecond * undecoded);
    lifecycle.finishBoundSeconds = int(std::ceil(bound));
    debugLog(kSession, QStringLiteral("finishing what was heard undecoded=%1 bound=%2 paused=%3")
                           .arg(undecoded, 0, 'f', 2)
                           .arg(bound, 0, 'f', 1)
                           .arg(m_isSessionPaused ? QStringLiteral("true") : QStringLiteral("false")));
    // Said before the pause and recognised only now: committed and
    // translated as if the session listened.
    if (m_isSessionPaused) {
        resumeTranslationQueue();
        commitOwedLectureText();
    }
    lifecycle.finishHeardWatchdog =
        scheduler().after(inMilliseconds(bound), this, [this, capture] { finishingHeardTimedOut(capture); });
    Q_EMIT sessionPresentationChanged();
}

void AppViewModel::finishingHeardTimedOut(quint64 capture)
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    if (!lifecycle.isFinishingHeard || !lifecycle.captureGeneration.isCurrent(capture))
        return;
    debugLog(kSession, QStringLiteral("finishing what was heard timed out"));
    endWithWhatWasRecognised();
}

void AppViewModel::endWithWhatWasRecognised()
{
    const double unrecognised = m_services.speechRecognizer->undecodedAudioSeconds();
    debugLog(kSession, QStringLiteral("ending with what was recognised unrecognised=%1").arg(unrecognised, 0, 'f', 2));
    endFinishingHeard();
    m_services.speechRecognizer->stop();
    m_state.sessionLifecycle.endCutShort = true;
    if (unrecognised >= unrecognisedWorthSaying)
        m_state.sessionLifecycle.endNote = unrecognisedTail(unrecognised);
    setRuntimeStatusText(QStringLiteral("识别已结束"));
    askToStopSession();
}

void AppViewModel::failFinishingHeard(const QString& message)
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    const double unrecognised = m_services.speechRecognizer->undecodedAudioSeconds();
    debugLog(kSession, QStringLiteral("finishing what was heard failed unrecognised=%1 message=")
                               .arg(unrecognised, 0, 'f', 2)
                           + message);
    endFinishingHeard();
    m_services.speechRecognizer->stop();
    lifecycle.finishFailed = true;
    lifecycle.endNote = QStringLiteral("识别出错（") + message + QStringLiteral("），")
                      + (unrecognised >= unrecognisedWorthSaying ? unrecognisedTail(unrecognised)
                                                                 : QStringLiteral("最后一句可能不完整"));
    setErrorText(message);
    setRuntimeStatusText(QStringLiteral("识别错误"));
    askToStopSession();
}

void AppViewModel::finishedHeardSpeech(quint64 capture)
{
    // Behind the handling of the recogniser's last events, each on a turn of its own.
    scheduler().later(this, [this, capture] {
        SessionLifecycle& lifecycle = m_state.sessionLifecycle;
        if (!lifecycle.isFinishingHeard || !lifecycle.captureGeneration.isCurrent(capture))
            return;
        debugLog(kSession, QStringLiteral("finished what was heard"));
        // The last sentence is committed now, its translation asked for.
        commitLectureLiveText();
        awaitLastTranslations(capture);
    });
}

bool AppViewModel::lastTranslationsPending() const
{
    const SessionTasks& tasks = m_state.sessionTasks;
    return m_pendingLocalTranslationRequest || m_pendingAnswerTranslationRequest
        || !m_state.translationQueue.queuedTranslationRequests.empty()
        || m_state.translationQueue.queuedAnswerTranslationText || tasks.lectureCommitTask.isDue()
        || tasks.translationDebounceTask.isDue() || tasks.answerTranslationDebounceTask.isDue();
}

void AppViewModel::awaitLastTranslations(quint64 capture)
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    if (!lifecycle.isFinishingHeard || !lifecycle.captureGeneration.isCurrent(capture))
        return;
    // The watchdog still bounds the wait; a translation it cuts off is said in the file.
    if (lastTranslationsPending()) {
        lifecycle.lastTranslationsCheck = scheduler().after(lastTranslationsCheckPeriod, this,
                                                            [this, capture] { awaitLastTranslations(capture); });
        return;
    }
    debugLog(kSession, QStringLiteral("what was heard is committed and translated"));
    endFinishingHeard();
    setRuntimeStatusText(QStringLiteral("识别已结束"));
    askToStopSession();
}

void AppViewModel::endFinishingHeard()
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    lifecycle.isFinishingHeard = false;
    lifecycle.finishHeardWatchdog.cancel();
    lifecycle.lastTranslationsCheck.cancel();
    // Paused again: the work on what was heard waits for the resume.
    if (m_isSessionPaused && m_isSessionRunning)
        suspendTranslationQueue();
    Q_EMIT sessionPresentationChanged();
}

void AppViewModel::askToStopSession()
{
    if (currentSessionHistorySnapshot().empty()) {
        const QString note = std::exchange(m_state.sessionLifecycle.endNote, QString());
        stopSession();
        // Nothing to keep, but the student hears what was lost.
        if (!note.isEmpty())
            setErrorText(note);
        return;
    }
    setShowsHistorySaveConfirmation(true);
}

void AppViewModel::resumeCaptureAfterEndDeclined()
{
    SessionLifecycle& lifecycle = m_state.sessionLifecycle;
    if (!m_isSessionRunning || m_state.session.isStoppingSession || lifecycle.isFinishingHeard
        || !std::exchange(lifecycle.captureFinishedForEnd, false))
        return;
    lifecycle.endNote.clear();
    lifecycle.finishFailed = false;
    lifecycle.endCutShort = false;
    const AppMode mode = m_preferences.mode;
    debugLog(kSession, QStringLiteral("end declined, listening again mode=") + rawValue(mode));
    // Listening only once capture is back and delivers sound: the restart
    // says so, and arms the microphone watchdog when it has started.
    setRuntimeStatusText(m_isSessionPaused ? QStringLiteral("已暂停") : QStringLiteral("正在启动识别…"));
    restartActiveCapture(mode, CaptureRestartReason::endDeclined);
}

// --- Quit ---

void AppViewModel::keepSessionsAtQuit()
{
    // A running session (listening, finishing what was heard, or asking how
    // to end) is kept as "不保存直接结束" keeps it, with what was recognised so
    // far: the process will not wait for the rest.
    if (m_isSessionRunning) {
        const std::vector<ConversationTurn> snapshot = currentSessionHistorySnapshot();
        debugLog(kSession, QStringLiteral("session kept at quit turns=%1 finishing=%2")
                               .arg(snapshot.size())
                               .arg(m_state.sessionLifecycle.isFinishingHeard ? QStringLiteral("true")
                                                                             : QStringLiteral("false")));
        queueSessionForRecentHistory(snapshot);
    }
    // Kept: nothing more is heard or recognised. The microphone closes now,
    // before the writes a starved machine takes a while over, and a decoder
    // behind no longer takes the processor from them and the windows'
    // teardown for words nobody will see.
    m_state.sessionLifecycle.captureGeneration.next();
    m_services.speechRecognizer->stopAtQuit();
}

void AppViewModel::writeSessionsKeptAtQuit()
{
    std::vector<RecentHistorySession>& waiting = m_state.launch.unarchivedHistory;
    const size_t attempted = waiting.size();
    if (attempted == 0)
        return;
    const std::optional<QString> failure = archiveUnarchivedHistory();
    if (!failure)
        return;
    const QString counts = QStringLiteral("count=") + QString::number(waiting.size()) + QStringLiteral(" of=")
                         + QString::number(attempted);
    // The next launch takes them into the recent history.
    try {
        const QString path = m_services.unarchivedHistoryStore->keep(waiting);
        debugLog(QStringLiteral("history"),
                 QStringLiteral("sessions kept aside at quit ") + counts + QStringLiteral(" path=") + path);
        return;
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("history"), QStringLiteral("sessions not kept at quit ") + counts
                                                + QStringLiteral(" error=") + AccountFailures::errorDescription(error));
    }
    // Lost: the next launch says so, and why.
    if (!m_services.unarchivedHistoryStore->noteNotKept(*failure))
        debugLog(QStringLiteral("history"), QStringLiteral("the loss could not be noted either"));
}
