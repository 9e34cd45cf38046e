#pragma once

#include "models/AppMode.h"
#include "models/ConversationHistory.h"
#include "models/PermissionAudit.h"
#include "models/LiveItems.h"
#include "models/TranslationLanguage.h"
#include "core/Cancellation.h"
#include "core/Scheduler.h"
#include "viewmodel/TaskHandle.h"
#include "viewmodel/ViewModelTuning.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// The view model's plain bookkeeping: nothing here is observed by a view.
// Each group is a small struct with its initial values, so a reset is
// `group = {}`. Times are readings of the injected monotonic clock.

using MonotonicTime = std::chrono::milliseconds;

// Earlier than any clock reading, yet far enough from the limit that the time
// elapsed since it cannot overflow: larger than every threshold.
inline constexpr MonotonicTime distantPast{std::numeric_limits<qint64>::min() / 4};

// One timed result range of the ranged recognition back end.
struct TranscriptSegment {
    double start = 0;
    double duration = 0;
    QString text;

    // Each starts before the other ends, a duration counting as at least 0.02 s.
    bool overlaps(const TranscriptSegment& other) const;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// The answer an answer text was taken from: its stream and conversation turn.
// A translation lands only beside that answer, even when a later answer
// begins with the same words.
struct AnswerTranslationOwner {
    quint64 stream = 0;
    QUuid turnID;

    friend bool operator==(const AnswerTranslationOwner&, const AnswerTranslationOwner&) = default;
};

// The on-device translation queue (transcript and answer jobs).
struct TranslationQueueState {
    QHash<QUuid, MonotonicTime> translationStartedAt;
    std::optional<LocalTranslationRequest> lastRequestedTranslationRequest;
    std::vector<LocalTranslationRequest> queuedTranslationRequests;
    QString lastRequestedAnswerTranslationText;
    std::optional<QString> queuedAnswerTranslationText;
    // The owners of the last requested, the waiting and the pending answer text.
    AnswerTranslationOwner lastRequestedAnswerTranslationOwner;
    AnswerTranslationOwner queuedAnswerTranslationOwner;
    AnswerTranslationOwner pendingAnswerTranslationOwner;
    // Answers whose streams have ended (or given way to a newer answer),
    // their texts waiting in order: a newer answer never takes their place.
    std::deque<std::pair<QString, AnswerTranslationOwner>> earlierAnswersAwaitingTranslation;
    QString lectureLiveTranslationSourceText;
    // A failure message shown in `translation`: never taken for a translation.
    std::optional<QString> shownTranslationFailure;
    // The source and text of the last transcript translation shown.
    std::optional<std::pair<QString, QString>> shownTranslation;
    // The pair generation whose last transcript translation failed for want of a language pack.
    std::optional<quint64> missingPackGeneration;
};

// Lecture turns created by this session, by id: when, on the monotonic
// clock (the merge windows run from there, not from the stored date).
struct LectureFeedState {
    QHash<QUuid, MonotonicTime> turnCreatedAt;
};

// Recognised segments, committed text and the consumed question boundaries.
struct TranscriptPipelineState {
    std::vector<TranscriptSegment> analyzerFinalSegments;
    std::optional<TranscriptSegment> analyzerVolatileSegment;
    QString lastCommittedTranscriptText;
    QString lastCommittedTranslationText;
    // Drama: the committed boundaries belong to the text of a cumulative
    // recogniser that has been restarted since; a text that does not go on
    // from them is the new recogniser's, new from its first word.
    bool feedBoundaryTextEnded = false;
    QString lastCumulativeTranscriptText;
    QString committedModelTranscriptText;
    // Sentence ends the recogniser does not vouch for (see
    // SpeechTranscriptUpdate): those of the live text, and the committed
    // text's end when its last final result was cut mid-utterance.
    bool liveSentenceEndsGuessed = false;
    bool committedEndGuessed = false;
    // A capture restart succeeded and the new recogniser has sent no text
    // yet: its first text continues nothing of the old recogniser's.
    bool awaitsRestartedRecogniserText = false;
    QString consumedQuestionTranscriptText;
    QString consumedQuestionTranslationText;
    QString activeAnswerQuestionText;
    QString lastStartedAnswerQuestionText;
    std::optional<AnswerConsumptionBoundary> activeAnswerBoundary;
    QString pendingAnswerFinalizationQuestionText;
    std::optional<AnswerConsumptionBoundary> pendingAnswerFinalizationBoundary;
    // The committed transcript and translation, and the question, at the last finalised answer.
    QString answeredCommittedTranscriptText;
    QString answeredCommittedTranslationText;
    QString lastGeneratedAssistanceText;
    // The answered question once its utterance has ended (a final result, or
    // the pause that made it ready): what follows is a question of its own.
    std::optional<AnswerConsumptionBoundary> closedQuestionBoundary;
    // A question ready while the answer to a closed one streams: asked once
    // that answer completes, by this trigger.
    std::optional<QuestionReadinessTrigger> questionWaitingForAnswer;
    // What made the running answer's question ready (a length change keeps it).
    QuestionReadinessTrigger activeAnswerTrigger = QuestionReadinessTrigger::punctuation;
    // The question whose answer a pause cut off, with the trigger that asked
    // it: resuming asks it again by the same trigger.
    std::optional<std::pair<QString, QuestionReadinessTrigger>> interruptedQuestion;
    // The last turn recorded for a question asked before the recogniser's
    // final result (at a pause): that result may still rewrite its words.
    struct RecordedQuestion {
        QUuid turnID;
        QString question;
        QString transcript;        // the transcript read up to its end
        QString readTranslation;   // the translation read before it
    };
    std::optional<RecordedQuestion> recordedQuestion;
    // Drama: words heard that left the transcript (its window moved on, or
    // the recogniser started over) before a translation committed them, each
    // after the subtitles committed by then. The bar showed them; the
    // session's record keeps them.
    struct LineLeft {
        size_t afterRows = 0;
        QString text;
    };
    std::vector<LineLeft> dramaLinesLeft;
};

// Answer streams of the whole launch (never reset with a session).
struct AnswerStreamBookkeeping {
    // Moves with every answer started: events and failures of an earlier
    // stream never reach the current answer.
    Generation streamGeneration;
    // The conversation turn the current stream answers.
    QUuid streamTurnID;
    // A question was judged while the word tagger was still starting (no
    // verbs yet); it is judged again once the tagger is ready.
    bool questionRecheckAwaitsTagger = false;
};

struct SessionTiming {
    MonotonicTime lastStableAdvanceAt = distantPast;
    MonotonicTime lastTranscriptAdvanceAt = distantPast;
    // How far the recogniser had decoded at those two moments, where it tells.
    std::optional<double> lastStableAdvanceAudio;
    std::optional<double> lastTranscriptAdvanceAudio;
    std::optional<MonotonicTime> lastTranscriptEventAt;
    // Recogniser events handed to this model and waiting for their turn.
    int speechEventsOnTheirWay = 0;
    // The captured audio the microphone watchdog saw at its last look.
    double watchdogCapturedAudioSeconds = 0;
    std::optional<MonotonicTime> lastSpeechFailureRecoveryAt;
    std::optional<MonotonicTime> answerStreamStartedAt;
    double sessionElapsedBeforePause = 0; // seconds
    std::optional<MonotonicTime> sessionResumeStartedAt;
    // The monotonic twin of the published wall-clock sessionStartedAt.
    std::optional<MonotonicTime> sessionStartedAt;
};

// The language pair in use, for the whole launch (never reset with a
// session): the generation moves whenever the pair changes, and every
// translation request carries the generation it was handed out under.
struct TranslationPairBookkeeping {
    Generation generation;
    TranslationPair pairAtGeneration;
    // Pairs left while their language pack was missing ("source>target"
    // identifiers): what was said under them still has no translation.
    QSet<QString> leftWithoutLanguagePack;
};

struct DramaDetectionState {
    DramaAutoDetectionPhase phase = DramaAutoDetectionPhase::idle;
    std::optional<SupportedTranslationLanguage> candidate;
    int candidateHits = 0;
    MonotonicTime lastAutoDetectionSwitchAt = distantPast;
};

struct SessionFlags {
    bool isStoppingSession = false;
    bool microphoneAutoReconnectAttempted = false;
    // The capture whose stream broke while its recovery was held back (the
    // session paused, or the last recovery too recent); owed while that
    // capture is still the newest.
    std::optional<quint64> captureOwedRecovery;
    // The current audio source of the two answering modes.
    AudioInputSource preSessionAudioInputSource = AudioInputSource::systemAudio;
    AudioInputSource interviewSessionAudioInputSource = AudioInputSource::systemAudio;
};

// Tasks of a running session; session start, pause and stop cancel them.
struct SessionTasks {
    TaskHandle translationDebounceTask;
    TaskHandle answerTranslationDebounceTask;
    TaskHandle lectureCommitTask;
    // The stable text the pending lecture commit will look at, and whether a
    // final result asked for it: an update that leaves both as they are
    // (only the live tail changed) does not put the commit off.
    QString lectureCommitStableText;
    bool lectureCommitForced = false;
    bool lectureCommitPending = false;
    TaskHandle answerStreamTask;
    TaskHandle questionReadinessTask;
    TaskHandle microphoneWatchdogTask;
    TaskHandle pendingAnswerFinalizationTask;
    // A commit a pause held back, and whether a final result asked for it:
    // due at the resume, or when the end finishes what was heard.
    std::optional<bool> lectureCommitOwed;
    // A final result arrived while paused: the resume judges the question by it.
    bool finalHeardWhilePaused = false;
    // A capture restart that found no sound server tries again after this
    // delay, which grows with each failed try; any other restart supersedes it.
    TaskHandle captureRetryTask;
    Scheduler::Duration captureRetryDelay{};
    // The held-back recovery, due when the recovery cooldown ends.
    TaskHandle heldBackRecoveryTask;
};

// Starting, restarting and ending a session.
// Why capture restarts. A restart that answers a failure or a silent
// microphone keeps what went wrong on the status line while it tries.
enum class CaptureRestartReason {
    inputSourceChanged,
    sourceLanguageChanged,
    languagePairSwapped,
    autoDetectedSourceLanguage,
    endDeclined,
    speechFailureRecovery,
    soundServerRetry,
    microphoneWatchdog,
};

// As the log says it.
inline QString captureRestartReasonText(CaptureRestartReason reason)
{
    switch (reason) {
    case CaptureRestartReason::inputSourceChanged:
        return QStringLiteral("input-source-changed");
    case CaptureRestartReason::sourceLanguageChanged:
        return QStringLiteral("source-language-changed");
    case CaptureRestartReason::languagePairSwapped:
        return QStringLiteral("language-pair-swapped");
    case CaptureRestartReason::autoDetectedSourceLanguage:
        return QStringLiteral("auto-detected-source-language");
    case CaptureRestartReason::endDeclined:
        return QStringLiteral("end-declined");
    case CaptureRestartReason::speechFailureRecovery:
        return QStringLiteral("speech-failure-auto-recover");
    case CaptureRestartReason::soundServerRetry:
        return QStringLiteral("sound-server-retry");
    case CaptureRestartReason::microphoneWatchdog:
        return QStringLiteral("microphone-watchdog");
    }
    return {};
}

inline bool restartKeepsFailureStatus(CaptureRestartReason reason)
{
    return reason == CaptureRestartReason::speechFailureRecovery || reason == CaptureRestartReason::soundServerRetry
        || reason == CaptureRestartReason::microphoneWatchdog;
}

struct SessionLifecycle {
    // Moves on every start request, stop and mode change: a start whose
    // awaits outlive it gives up and stops the recogniser it started.
    Generation startGeneration;
    bool isStarting = false;
    // Moves on every recogniser start, restart and stop: only the newest
    // capture start applies its outcome.
    Generation captureGeneration;
    // The recent-history entry of this session's first end attempt; a retry
    // after a failed save replaces it instead of adding a second one.
    std::optional<QUuid> archivedHistoryID;
    TimerHandle minimizeAfterStart;
    // Ending: capture has stopped and the recogniser finishes what it heard
    // first, then its last sentence is committed and translated. The
    // watchdog ends it all the same at the bound the student was told.
    bool isFinishingHeard = false;
    TimerHandle finishHeardWatchdog;
    TimerHandle lastTranslationsCheck;
    int finishBoundSeconds = 0;
    // What the end could not recognise, for the end dialog.
    QString endNote;
    // Recognising what was heard failed at the end.
    bool finishFailed = false;
    // The end came with what was recognised by then (at the bound, or asked again).
    bool endCutShort = false;
    // The end was asked for and capture stopped: nothing opens it again
    // unless the end is declined.
    bool captureFinishedForEnd = false;
    // Recognition has fallen behind the audio.
    bool isRecognitionBehind = false;
    // Capture (re)started and has delivered no sound yet.
    bool awaitsCaptureAudio = false;
    TimerHandle captureAudioCheck;
    // A restart the student asked for (a source, a language, the end
    // declined) is under way: starting already, though the old run may still
    // deliver. A recovery keeps the failure's status until it succeeds.
    bool captureRestarting = false;
    // When the running capture first delivered sound; none while a capture
    // (re)starts, has broken or has delivered nothing yet. The microphone
    // watchdog counts no time before it.
    std::optional<MonotonicTime> captureSoundSince;
    // A history file could not be saved: the next save asks for the folder.
    bool choosesFolderOnSave = false;
};

// Never reset wholesale: a finishing task compares its generation with these,
// and a counter set back to zero would make an old task current again.
struct PreparationTasks {
    TaskHandle preparationTask;
    // The mode the running preparation prepares.
    std::optional<AppMode> preparingMode;
    Generation preparationGeneration;
    TaskHandle preMaterialProcessingTask;
    TaskHandle interviewMaterialProcessingTask;
    Generation preMaterialImportGeneration;
    Generation interviewMaterialImportGeneration;
};

// Remembered for the whole launch, not tied to a session.
struct LaunchMemory {
    bool didAutoTriggerTranslationPreparationThisLaunch = false;
    bool didAttemptTranslationPreparationThisLaunch = false;
    // The machine's language catalog has answered (its own list, or nothing usable).
    bool languageCatalogLoaded = false;
    // That a stored pair gave way to another, said once, when the user is
    // signed in and the pair's mode is current: the shared pair's and drama's.
    std::optional<QString> sharedPairNotice;
    std::optional<QString> dramaPairNotice;
    std::optional<QString> lastOptionalUpdatePromptedKey;
    // Finished sessions the recent history could not keep yet (a full disk),
    // tried again, each under its own id, before the next one is kept.
    std::vector<RecentHistorySession> unarchivedHistory;
    // Some of them came from where an earlier quit kept them aside: that
    // copy goes once the recent history has them.
    bool unarchivedHistoryKeptAside = false;
    // Why an earlier quit could keep its sessions nowhere: said once.
    std::optional<QString> historyNotKeptReason;
    // Some of the recent history could not be read: said once.
    bool historyNoticeDue = false;
    bool historyNoticeShown = false;
};

struct AccountBookkeeping {
    std::optional<QString> pendingLoginTurnstileToken;
    TaskHandle appEventStreamTask;
    bool isRemoteBootstrapRefreshInFlight = false;
    // Moves on every sign-in and sign-out: a result awaited for an earlier
    // account is dropped.
    Generation accountGeneration;
    // Only the newest-started backend check writes what it found.
    Generation connectionCheckGeneration;
    // Flows that raised isAuthLoading and have not lowered it yet; the flag
    // drops when the last one ends.
    int authLoadingHolds = 0;
    // The start-up restore holds one of them.
    bool startupHoldsAuthLoading = false;
};

// Permission requests, the lecture summary and the other local actions.
struct LocalActionsState {
    // The sheet an audit refresh asked for, until the newest audit applies it.
    std::optional<PermissionSheetContext> pendingPermissionSheet;
    // What the availability refresh last said about the pair in use.
    std::optional<QString> availabilityErrorText;
    // Moves on every summary request and every session start and stop: only
    // the newest request of the current session publishes its answer.
    Generation lectureSummaryGeneration;
};

// Everything above, in one place.
struct ViewModelState {
    AccountBookkeeping account;
    SessionTasks sessionTasks;
    SessionLifecycle sessionLifecycle;
    PreparationTasks preparationTasks;
    LaunchMemory launch;
    TranslationQueueState translationQueue;
    LectureFeedState lectureFeed;
    TranscriptPipelineState transcriptPipeline;
    AnswerStreamBookkeeping answerStreams;
    SessionTiming timing;
    DramaDetectionState drama;
    TranslationPairBookkeeping translationPair;
    SessionFlags session;
    LocalActionsState localActions;
};
