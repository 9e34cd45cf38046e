#pragma once

#include "backend/LLMProvider.h"
#include "backend/RemoteAppRecords.h"
#include "models/AnswerOptions.h"
#include "models/AppPreferences.h"
#include "models/Authentication.h"
#include "models/RemoteAuthenticationConfiguration.h"
#include "models/ConversationHistory.h"
#include "models/LectureSummary.h"
#include "models/LiveItems.h"
#include "models/PermissionAudit.h"
#include "models/PreparedSession.h"
#include "models/TranslationLanguage.h"
#include "core/Cancellation.h"
#include "core/Scheduler.h"
#include "diagnostics/FaultReportRecords.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/AppViewModelProperties.h"
#include "viewmodel/DisplayItemListModel.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/QmlRequests.h"
#include "viewmodel/Services.h"
#include "viewmodel/SessionPresentation.h"
#include "viewmodel/SpeechRecognition.h"
#include "viewmodel/ViewModelState.h"
#include "viewmodel/ViewModelTypes.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class AppApiClient;
class AuthenticationServicing;
class LanguageCatalog;
class LexicalTagger;
class LLMProvider;
class PrimaryWindow;
struct LLMAnswerStreamEvent;
struct LLMQuestionRequest;
class TranslationDriverHost;
struct SessionPreparationInput;
namespace FeedText {
struct FeedDelta;
}
enum class InterviewDocumentRole;

namespace ViewModelDetail {
// Whether two values can be compared; containers ask their elements, because
// std::vector declares == even for elements that have none.
template <class T>
struct Comparable : std::bool_constant<std::equality_comparable<T>> {};
template <class T>
struct Comparable<std::optional<T>> : Comparable<T> {};
template <class T>
struct Comparable<std::vector<T>> : Comparable<T> {};

// Values without equality always count as changed.
template <class T>
bool sameValue(const T& a, const T& b)
{
    if constexpr (Comparable<T>::value)
        return a == b;
    else
        return false;
}
} // namespace ViewModelDetail

// The one main-thread view model: owns every piece of application state as an
// observable property (AppViewModelProperties.h), the stores and services it
// was given, and the plain bookkeeping of sessions, translation and account
// flows. Its operations are split by subsystem over AppViewModel*.cpp.
//
// Every assignment of a property, equal values included, first emits
// objectWillChange() (no view listens; runtimeLogChanged follows it), then stores the value,
// emits the property's own NOTIFY signal only when the value really changed
// (bindings stay cheap, view handlers react to real changes), and finally runs
// the property's observer if it has one: observers hear equal values too (the
// preferences are saved on every assignment). Construction stores initial
// values silently.
class AppViewModel final : public QObject {
    Q_OBJECT

    // --- The views' interface (docs/architecture.md, "How views reach the
    // view model"): only what a view's QML reads, every value typed,
    // read-only unless a view edits it; views change everything else through
    // the invokables below, and what only C++ uses stays plain API. A row of
    // the property table is notified by its own signal, a derived value by
    // what it derives from or by its group's combined signal
    // (connectDerivedValueSignals). ---
    // Account and sign-in. Views write the sign-in fields of the
    // preferences through the sign-in form's controller.
    Q_PROPERTY(AppPreferences preferences READ preferences NOTIFY preferencesChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isAuthLoading READ isAuthLoading NOTIFY isAuthLoadingChanged)
    // The form's error line; empty: none.
    Q_PROPERTY(QString errorText READ errorTextForView NOTIFY errorTextChanged)
    // The alerts and update prompts, each with whether it shows.
    Q_PROPERTY(bool showsAuthAlert READ showsAuthAlert NOTIFY authAlertChanged)
    Q_PROPERTY(AuthAlertContext authAlert READ authAlertForView NOTIFY authAlertChanged)
    Q_PROPERTY(bool showsOptionalUpdatePrompt READ showsOptionalUpdatePrompt NOTIFY optionalUpdatePromptChanged)
    Q_PROPERTY(AppUpdatePromptContext optionalUpdatePrompt READ optionalUpdatePromptForView NOTIFY optionalUpdatePromptChanged)
    Q_PROPERTY(bool showsRequiredUpdatePrompt READ showsRequiredUpdatePrompt NOTIFY requiredUpdatePromptChanged)
    Q_PROPERTY(AppUpdatePromptContext requiredUpdatePrompt READ requiredUpdatePromptForView NOTIFY requiredUpdatePromptChanged)
    // The widget page's address; empty: none to load.
    Q_PROPERTY(QUrl loginTurnstileWidgetURL READ loginTurnstileWidgetURLForView NOTIFY loginTurnstilePolicyChanged)

    // Session.
    Q_PROPERTY(bool isSessionRunning READ isSessionRunning NOTIFY isSessionRunningChanged)

    // Languages of the current mode, and the lists to choose them from.
    Q_PROPERTY(SupportedTranslationLanguage currentSourceLanguage READ currentSourceLanguage NOTIFY languageSelectionChanged)
    Q_PROPERTY(SupportedTranslationLanguage currentTargetLanguage READ currentTargetLanguage NOTIFY languageSelectionChanged)
    Q_PROPERTY(QList<SupportedTranslationLanguage> availableSourceLanguageOptions READ availableSourceLanguageOptionsForQml NOTIFY languageSelectionChanged)
    Q_PROPERTY(QList<SupportedTranslationLanguage> availableTargetLanguageOptions READ availableTargetLanguageOptionsForQml NOTIFY languageSelectionChanged)
    Q_PROPERTY(QString dramaSourceLanguageControlValueText READ dramaSourceLanguageControlValueText NOTIFY languageSelectionChanged)
    Q_PROPERTY(bool isDramaSourceLanguageAutomatic READ isDramaSourceLanguageAutomatic NOTIFY languageSelectionChanged)

    // Preparation; each mode's own through the sheets' controllers.
    Q_PROPERTY(QString preProjectDescription READ preProjectDescription WRITE setPreProjectDescription NOTIFY preProjectDescriptionChanged)
    Q_PROPERTY(bool showsPermissionSheet READ showsPermissionSheet NOTIFY showsPermissionSheetChanged)
    Q_PROPERTY(int preparedSessionCount READ preparedSessionCount NOTIFY preparationChanged)
    Q_PROPERTY(bool hasActivePrePreparedSession READ hasActivePrePreparedSession NOTIFY preparationChanged)
    Q_PROPERTY(bool hasActiveInterviewPreparedSession READ hasActiveInterviewPreparedSession NOTIFY preparationChanged)

    // Settings.
    Q_PROPERTY(QString historySaveFolderDisplayText READ historySaveFolderDisplayText NOTIFY historyFolderChanged)
    Q_PROPERTY(bool hasHistorySaveFolderConfigured READ hasHistorySaveFolderConfigured NOTIFY historyFolderChanged)
    Q_PROPERTY(bool canClearSavedHistory READ canClearSavedHistory NOTIFY historyFolderChanged)
    Q_PROPERTY(QString runtimeLogPathDisplayText READ runtimeLogPathDisplayText NOTIFY runtimeLogChanged)
    Q_PROPERTY(QString currentProviderDisplayName READ currentProviderDisplayName CONSTANT)

public:
    using TranscriptSegment = ::TranscriptSegment;

    explicit AppViewModel(Services services, QObject* parent = nullptr);
    ~AppViewModel() override;
    // Where its delays run; the views' controllers time theirs on it too.
    Scheduler& scheduler() const { return *m_services.scheduler; }

    // Getters, setters and updaters. update<Name>(change) is a change in place:
    // it hands a copy to `change` and assigns it back, as one assignment.
#define QUILLORBIT_VM_GETTER_AND_UPDATER(Type, name, Name)                             \
    const Type& name() const { return m_##name; }                                      \
    template <class Change>                                                            \
    void update##Name(Change&& change)                                                 \
    {                                                                                  \
        Type value = m_##name;                                                         \
        std::forward<Change>(change)(value);                                           \
        set##Name(std::move(value));                                                   \
    }
#define QUILLORBIT_VM_ACCESSORS(Type, name, Name, ...)                                 \
    QUILLORBIT_VM_GETTER_AND_UPDATER(Type, name, Name)                                 \
    void set##Name(Type value) { assignProperty(m_##name, std::move(value), &AppViewModel::name##Changed); }
#define QUILLORBIT_VM_OBSERVED_ACCESSORS(Type, name, Name, ...)                        \
    QUILLORBIT_VM_GETTER_AND_UPDATER(Type, name, Name)                                 \
    void set##Name(Type value)                                                         \
    {                                                                                  \
        const Type previous = assignProperty(m_##name, std::move(value), &AppViewModel::name##Changed); \
        name##DidChange(previous);                                                     \
    }
#define QUILLORBIT_VM_LISTED_ACCESSORS(Type, name, Name, list)                         \
    const Type& name() const                                                           \
    {                                                                                  \
        if (!m_##name)                                                                 \
            m_##name = (m_supportedLanguageCatalog.get()->*(list))();                  \
        return *m_##name;                                                              \
    }                                                                                  \
    void set##Name(Type value)                                                         \
    {                                                                                  \
        name();                                                                        \
        assignProperty(*m_##name, std::move(value), &AppViewModel::name##Changed);     \
    }
    QUILLORBIT_APP_VIEW_MODEL_PROPERTIES(QUILLORBIT_VM_ACCESSORS, QUILLORBIT_VM_OBSERVED_ACCESSORS,
                                         QUILLORBIT_VM_LISTED_ACCESSORS)
#undef QUILLORBIT_VM_ACCESSORS
#undef QUILLORBIT_VM_OBSERVED_ACCESSORS
#undef QUILLORBIT_VM_LISTED_ACCESSORS
#undef QUILLORBIT_VM_GETTER_AND_UPDATER

    // Starts the sign-in and returns at once, for callers that do not await it.
    void startLoginLocalAccount();
    // Optional texts as views read them: empty for none.
    QString errorTextForView() const { return m_errorText.value_or(QString()); }
    QUrl loginTurnstileWidgetURLForView() const { return loginTurnstileWidgetURL().value_or(QUrl()); }
    bool showsOverlayAlert() const { return m_overlayAlertMessage.has_value(); }
    QString overlayAlertMessageForView() const { return m_overlayAlertMessage.value_or(QString()); }
    void dismissOverlayAlert() { setOverlayAlertMessage(std::nullopt); }
    QString answerFailureTextForView() const { return m_answerFailureText.value_or(QString()); }
    bool showsAuthAlert() const { return m_authAlert.has_value(); }
    AuthAlertContext authAlertForView() const { return m_authAlert.value_or(AuthAlertContext()); }
    bool showsOptionalUpdatePrompt() const { return m_optionalUpdatePrompt.has_value(); }
    AppUpdatePromptContext optionalUpdatePromptForView() const { return m_optionalUpdatePrompt.value_or(AppUpdatePromptContext()); }
    bool showsRequiredUpdatePrompt() const { return m_requiredUpdatePrompt.has_value(); }
    AppUpdatePromptContext requiredUpdatePromptForView() const { return m_requiredUpdatePrompt.value_or(AppUpdatePromptContext()); }
    QColor currentSessionPrimaryActionFillQColor() const;
    QColor currentSessionPrimaryActionForegroundQColor() const;
    QList<SupportedTranslationLanguage> availableSourceLanguageOptionsForQml() const;
    QList<SupportedTranslationLanguage> availableTargetLanguageOptionsForQml() const;
    QColor currentDramaSubtitleQColor() const;
    bool hasCurrentTeacherItem() const { return currentTeacherItem().has_value(); }
    // currentTeacherItem as the overlays show it: in drama, the words being
    // said with why they have no translation where the pack is missing.
    TeacherPanelItem currentTeacherItemForView() const;
    bool hasCurrentAnswerItem() const { return currentAnswerItem().has_value(); }
    AnswerPanelItem currentAnswerItemForView() const { return currentAnswerItem().value_or(AnswerPanelItem()); }
    bool hasLectureSummaryResult() const { return m_lectureSummaryResult.has_value(); }
    LectureSummaryResult lectureSummaryResultForView() const { return m_lectureSummaryResult.value_or(LectureSummaryResult()); }
    QString currentProviderDisplayName() const { return displayName(currentProvider()); }
    // The running session's "mm:ss" now; the overlay's controllers read it once a second.
    QString currentSessionDurationText() const;

    // Requests whose caller (a screen's controller) needs the outcome: each
    // returns its id at once and ends in exactly one requestFinished for that
    // id, also when it is cancelled or the view model goes first.
    int startSendVerificationCode(const QString& email, VerificationPurpose purpose);
    int startResetPassword(const QString& email, const QString& newPassword, const QString& confirmPassword,
                           const QString& verificationCode, const std::optional<QString>& challengeID);
    int startSubmitFeedback(const QString& message, bool includeLog);
    // The form's submission: the backend's reachability first, then the
    // sign-in or registration. Succeeds when signed in; the failure text is
    // the form's error text (none when the connection alert speaks instead).
    int startSignInSubmission();
    // The registration is for `email` with the password the field holds now,
    // whatever the form shows by the time the backend check has ended.
    int startRegistrationSubmission(const QString& email, const QString& confirmPassword,
                                    const QString& verificationCode, const std::optional<QString>& challengeID);

    // The overlay panel's window opacity: 1.0 in every mode, whatever the
    // preferences' overlay opacity says.
    double overlayWindowOpacity() const;

    // The plain bookkeeping no view observes; tests and benchmarks set their cases up through it.
    ViewModelState& state() { return m_state; }
    const ViewModelState& state() const { return m_state; }

    // --- Core: construction helpers (AppViewModel.cpp) ---
    void migrateLegacyRememberedPasswordIfNeeded();
    QString loadRememberedPasswordIfNeeded() const;
    // No mode: both answering modes.
    void resetQAAudioDefaults(std::optional<AppMode> mode);
    static QString initialAuthStatusText();
    static QString initialLectureSummaryStatusText();
    bool hasStoredAuthSession() const;
    QString currentAccountScope() const;
    void applySupportedLanguageCatalog(std::shared_ptr<const LanguageCatalog> catalog);
    const LanguageCatalog& supportedLanguageCatalog() const { return *m_supportedLanguageCatalog; }
    // Whether the catalog held is this machine's own, not the built-in list
    // that stands in until the machine's is loaded (or when it offers nothing).
    bool holdsMachineLanguageCatalog() const;
    // Whether the machine's catalog has been asked for and has answered.
    bool hasLoadedLanguageCatalog() const { return m_state.launch.languageCatalogLoaded || holdsMachineLanguageCatalog(); }
    // A pair whose check has not answered yet is still being checked: an audit
    // that misses only the speech of a source the machine's catalog may still
    // replace shows no sheet.
    bool awaitsMachineLanguages(const PermissionAudit& audit, AudioInputSource source) const;
    SupportedTranslationLanguage currentTargetLanguage() const;

    // Created at start, kept for the whole process.
    DocumentImport& documentImportService() const { return *m_services.documentImportService; }
    // Created on first use, then the same instance for the whole process.
    SessionPreparation& sessionPreparationService();
    FaultReports& faultReportService();
    // Built anew on every read; the installation id is read once per process.
    FaultReportClientConfiguration faultReportConfiguration();

    // --- Core: start-up refreshes (AppViewModelRefresh.cpp) ---
    void restorePreparationStateFromPreparedSessions();
    void refreshPermissionAudit(bool showSheetIfNeeded = false,
                                PermissionSheetContext context = PermissionSheetContext::currentMode);
    void refreshTranslationAvailability(bool showSheetIfUnavailable = false, bool autoPrepareIfNeeded = false);
    // An error about the current pair's availability: gone once the pair in use is installed.
    void setAvailabilityErrorText(const QString& text);
    void syncDramaAutoDetectionPresentationState();

    // --- Core: lifecycle (AppViewModel.cpp) ---
    void registerAppLifecycleObservers();
    // The main window as the app shell registered it; none before that.
    PrimaryWindow* primaryWindow() const;

    // --- Session start and end (AppViewModelSession.cpp) ---
    // Re-shows a running session, refuses with a message, or starts the
    // start steps and returns at once.
    void startSession();
    void minimizePrimaryWindow();
    void restorePrimaryWindow();
    void prepareDramaAutoDetectionForSessionStart();
    void toggleSessionPause();
    // Ends at once when there is nothing to store, else asks. Capture stops
    // first and what was heard is recognised, committed and translated
    // before that, within a bound; asked again meanwhile, it ends with what
    // is shown.
    void requestStopSession();
    bool isFinishingHeardSpeech() const { return m_state.sessionLifecycle.isFinishingHeard; }
    SessionActivity sessionActivity() const;
    // What the overlays say of the activity: starting, behind, finishing;
    // empty otherwise. Announced by sessionPresentationChanged.
    QString sessionNoticeText() const;
    // The running session's status line: the notice while there is one,
    // "已暂停" while paused, how recognition ended while the end asks;
    // else what the latest event said (runtimeStatusText). Announced by
    // sessionPresentationChanged and runtimeStatusTextChanged.
    QString sessionStatusLine() const;
    // What the end could not recognise, for the end dialog; empty: nothing.
    QString sessionEndNote() const;
    // What a session ended now would leave unrecognised, as the end dialog
    // says it: the end's own note, else the audio still waiting.
    QString unrecognisedAtEndNote() const;
    // At quit: the running session joins those a full disk left waiting
    // (in memory), and nothing more is heard or recognised;
    // writeSessionsKeptAtQuit() then puts them into the recent history, or
    // keeps them aside for the next launch where it has no room.
    void keepSessionsAtQuit();
    void writeSessionsKeptAtQuit();
    // At launch: the sessions an earlier quit kept aside go into the recent
    // history (or wait in memory for room), and why an earlier quit lost
    // some is remembered for the error line.
    void takeSessionsKeptAside();
    // The end dialog was declined or the history could not be kept, so the
    // session goes on: a capture that ending stopped listens again.
    void resumeCaptureAfterEndDeclined();
    std::vector<ConversationTurn> currentSessionHistorySnapshot() const;
    // Why the current answer stopped short, as its panel says it; none for a
    // complete answer. A session kept now keeps the cut answer with it.
    std::optional<QString> brokenOffAnswerNote() const;
    void finishStopSession(bool saveHistory);
    // Keeps the session in the recent history; on failure returns what the
    // user reads (the session then waits in memory for the next try).
    std::optional<QString> archiveRecentHistorySnapshot(const std::vector<ConversationTurn>& snapshot);
    // Puts the session among those waiting for the recent history (replacing
    // its own earlier try); nothing when it has nothing to keep.
    void queueSessionForRecentHistory(const std::vector<ConversationTurn>& snapshot);
    // Writes the sessions waiting in memory, oldest first, each under its own
    // id; stops at the first failure and returns what the user reads.
    std::optional<QString> archiveUnarchivedHistory();
    // Throws FileError or HistoryFolderError.
    void saveHistorySnapshot(const std::vector<ConversationTurn>& snapshot);
    // Ends the session without storing anything; also when none runs.
    void stopSession();
    // requestStopSession() once what was heard is recognised (or given up on).
    void askToStopSession();
    void beginFinishingHeard(quint64 capture, double undecoded);
    void finishedHeardSpeech(quint64 capture);
    void finishingHeardTimedOut(quint64 capture);
    // A second "结束" or the bound: the recogniser is given up on, and the
    // end dialog says what it had not recognised.
    void endWithWhatWasRecognised();
    // A failure of the recogniser while it finishes: the end comes at once.
    void failFinishingHeard(const QString& message);
    bool lastTranslationsPending() const;
    void awaitLastTranslations(quint64 capture);
    void endFinishingHeard();
    void resetSessionEnd();
    void recognitionBacklogChanged(bool behind);
    // The current pair's translation started before listening (a no-op when it runs).
    void warmTranslation();
    // Paused and not finishing: the work on what was heard waits.
    bool sessionWorkWaitsForResume() const;
    // The starting notice until the capture delivers sound.
    void awaitCaptureAudio();
    void stopAwaitingCaptureAudio();
    // After the preferences' mode has changed.
    void handleModeChanged();

    // --- Session presentation (AppViewModelSession.cpp) ---
    bool isSessionAwaitingFirstStart() const;
    QString currentSessionPrimaryActionTitle() const;
    SessionButtonColor currentSessionPrimaryActionFillColor() const;
    SessionButtonColor currentSessionPrimaryActionForegroundColor() const;
    AudioInputSource currentAudioInputSource() const;
    void setRuntimeState(SessionRuntimeState state, AppMode mode);
    // Listening time in seconds up to `at` (a monotonic reading); paused stretches excluded.
    double elapsedSessionDuration(MonotonicTime at) const;
    // "mm:ss", minutes not wrapped into hours.
    QString formattedSessionDuration(MonotonicTime at) const;

    // --- Speech events, capture recovery and the watchdog (AppViewModelSpeechEvents.cpp) ---
    void handleSpeechEvent(const SpeechEvent& event);
    void handleTranscriptUpdate(const SpeechTranscriptUpdate& update);
    // Trimmed; none for the messages that are only logged.
    static std::optional<QString> userVisibleSpeechFailureMessage(const QString& message);
    // Decides and records an automatic recovery, by the failure's reason (a
    // sound server that went away), never by its words.
    bool shouldAutoRecoverFromSpeechFailure(AudioFailureReason reason);
    // The alert of a microphone another application holds (by its reason).
    std::optional<QString> microphoneOccupiedAlertMessageIfNeeded(AudioFailureReason reason) const;
    // Stops and restarts the recogniser for the running session of `mode`; returns at once.
    void restartActiveCapture(AppMode mode, CaptureRestartReason reason);
    void selectLectureAudioInputSource(Modes::AudioInputSource source);
    void selectPreAudioInputSource(Modes::AudioInputSource source);
    void selectInterviewAudioInputSource(Modes::AudioInputSource source);
    void resetMicrophoneWatchdog(bool resetRecoveryState = true);
    void evaluateMicrophoneWatchdog();

    // --- Transcript stabilisation, readiness, answers and their finalisation (AppViewModelAnswering.cpp) ---
    // Stabilisation: every accepted update ends in evaluateQuestionPipeline.
    void handleCumulativeTranscript(const QString& text, bool isFinal);
    void handleRangedTranscript(const QString& text, const SpeechTranscriptUpdate& update);
    void updateCommittedModelTranscript(const QString& stableText);
    void updateTranscriptAdvanceAt(const QString& previous, const QString& current);
    void upsertFinalAnalyzerSegment(const TranscriptSegment& segment);
    // A capture restart stopped the old recogniser: nothing it said will
    // change any more. `liveTextIsTurn`: the sentence still live becomes its
    // own turn now; else (the restart failed) once a run speaks again.
    void endTextOfStoppedRecogniser(bool liveTextIsTurn = true);
    // Before the restarted recogniser's first text is applied.
    void beginTextOfRestartedRecogniser(SpeechTranscriptDeliveryStyle style);
    QString finalizedAnalyzerTranscript() const;
    QString currentAnalyzerTranscript() const;
    // What to translate now: the live lecture text, the question candidate, or the drama transcript.
    QString translationSourceText() const;
    // Readiness.
    void evaluateQuestionPipeline(bool isFinal);
    void recheckQuestionWhenTaggerIsWarm();
    void closeAnsweredQuestion(bool isFinal);
    void askQuestionWaitingForAnswer();
    std::optional<AnswerQuestionCandidate> currentAnswerQuestionCandidate() const;
    std::optional<QuestionReadinessTrigger> readinessTrigger(const AnswerQuestionCandidate& candidate, bool isFinal) const;
    // How long the candidate's source has not moved on: on the clock, and no
    // longer than the recogniser has decoded audio since (a late decoder is no pause).
    MonotonicTime transcriptStillFor(const AnswerQuestionCandidate& candidate) const;
    MonotonicTime stillSince(MonotonicTime at, std::optional<double> decodedAt) const;
    std::optional<double> decodedAudioSeconds() const;
    Scheduler::Duration pauseCheckDelay(const AnswerQuestionCandidate& candidate) const;
    void schedulePauseBasedReadinessCheck(const AnswerQuestionCandidate& candidate);
    void triggerLowLatencyAnswer(const AnswerQuestionCandidate& candidate, QuestionReadinessTrigger trigger);
    // Streaming.
    void startStreamingAnswer(const AnswerQuestionCandidate& candidate, QuestionReadinessTrigger trigger);
    void startStreamingAnswer(const QString& question, const QString& questionTranslation,
                              QuestionReadinessTrigger trigger, const std::optional<AnswerConsumptionBoundary>& boundary);
    void resolvePendingAnswerFinalizationBeforeStarting(const QString& question);
    void handleAnswerStreamEvent(const LLMAnswerStreamEvent& event, const QString& question, const QString& providerName);
    void handleAnswerStreamFailure(const std::exception& error, const QString& question);
    void syncCurrentConversationTurnAnswer();
    // "<whole milliseconds> ms".
    static QString formatLatency(double seconds);
    std::vector<ConversationTurn> recentConversationTurns(int limit) const;
    QString currentPreparedSummary() const;
    void selectAnswerLength(Answers::AnswerLength length);
    void refreshCurrentAnswerForLengthChangeIfNeeded();
    // A pause stops the answer and forgets its question, so that resuming answers it again.
    void interruptAnswerForPause();
    // Finalisation: 750 ms after completion the turn is recorded, unless the question grew.
    void schedulePendingAnswerFinalization(const QString& question, const std::optional<AnswerConsumptionBoundary>& boundary);
    void cancelPendingAnswerFinalization();
    void finalizePendingAnswerFinalizationIfNeeded(const std::optional<QString>& expectedQuestion);
    bool shouldSkipPendingFinalization(const QString& question) const;
    void finalizeCurrentConversationTurnIfNeeded();

    // --- Translation queue and results (AppViewModelTranslationQueue.cpp) ---
    // Transcript channel: a 30 ms debounce, then one pending request; later ones wait.
    void queueTranslation(const QString& text);
    void requestLocalTranslation(const QString& text, LocalTranslationRequestContext context);
    void requestLocalTranslation(LocalTranslationRequest request, bool allowEnqueue = true);
    void enqueueLocalTranslationRequest(LocalTranslationRequest request, const LocalTranslationRequest& pending);
    // While recognition is behind, or finishing what was heard, the decoder
    // comes first: a lecture's live preview waits (committed turns do not).
    bool previewWaitsForRecognition(const LocalTranslationRequest& request) const;
    // Caught up: the live text on screen is translated now.
    void translateLivePreviewAfterCatchUp();
    // Promotes the next waiting request once `completed` has been answered.
    void scheduleQueuedTranslationIfNeeded(const std::optional<LocalTranslationRequest>& completed);
    // Answer channel: a 120 ms debounce; the pending text, the newest waiting
    // one of the latest answer, and earlier answers' texts waiting in order.
    // `finished`: the whole answer, asked at once instead of after the debounce.
    void queueAnswerTranslation(const QString& text, bool finished = false);
    // Without an owner the text belongs to the answer on screen.
    void requestAnswerTranslation(const QString& text);
    void requestAnswerTranslation(const QString& text, const AnswerTranslationOwner& owner);
    void scheduleQueuedAnswerTranslationIfNeeded(const QString& completedText,
                                                 const AnswerTranslationOwner& completedOwner = {});
    AnswerTranslationOwner currentAnswerTranslationOwner() const;
    // The drivers' reports; only the pending request's id is accepted.
    void completeLocalTranslation(const QUuid& requestID, const QString& translatedText);
    void failLocalTranslation(const QUuid& requestID, const QString& originalText, const QString& errorDescription);
    void completeAnswerLocalTranslation(const QUuid& requestID, const QString& translatedText);
    void failAnswerLocalTranslation(const QUuid& requestID, const QString& originalText, const QString& errorDescription);
    void clearLectureLivePreviewIfMatches(const QString& sourceText);
    // An answer text and a stored one belong together: one begins with the other.
    static bool answerTextsCorrespond(const QString& answer, const QString& stored);
    // What session start, pause, resume and stop do to both channels. A pause
    // keeps an interrupted committed-turn request and answer text waiting, and
    // a resume hands them out at once.
    void resetTranslationQueueForSessionStart();
    void suspendTranslationQueue();
    void resumeTranslationQueue();
    void resetTranslationQueueForSessionStop();

    // --- Question candidates, unread slices and heuristics (AppViewModelQuestions.cpp) ---
    // Transcripts that are never content; built on every read.
    QSet<QString> placeholderTranscripts() const;
    QSet<QString> placeholderTranslations() const;
    // The trimmed translation; "" for a placeholder.
    QString meaningfulTranslationSnapshot(const QString& text) const;
    // The displayed transcript beyond the committed boundary, normalised.
    QString currentLectureLiveSourceText() const;
    bool containsLikelyVerb(const QString& text) const;
    bool lastTokenLooksVerbLike(const QString& text) const;
    std::optional<UnreadQuestionSlice> unreadQuestionSlice(const QString& source, const QString& consumedBoundary) const;
    // How many code units at the end of `source` hold sentence ends the recogniser does not vouch for.
    qsizetype guessedSentenceEndTail(const QString& source, AnswerQuestionCandidateSource kind) const;
    QString unreadQuestionText(const QString& source, const QString& consumedBoundary) const;
    std::optional<AnswerQuestionCandidate> currentStableQuestionCandidate() const;
    std::optional<AnswerQuestionCandidate> currentTranscriptQuestionCandidate() const;
    // Whether a candidate is ready to be answered now, as for a partial result.
    using CandidateReadiness = std::function<bool(const AnswerQuestionCandidate&)>;
    bool shouldPreferTranscriptQuestionCandidate(const AnswerQuestionCandidate& visible,
                                                 const AnswerQuestionCandidate& committed,
                                                 const CandidateReadiness& isReady) const;
    std::optional<AnswerQuestionCandidate> currentAnswerQuestionCandidate(const CandidateReadiness& isReady) const;
    // The part of a translation after the consumed question translation.
    QString unreadQuestionTranslationText(const QString& translation) const;
    QString lastResolvedQuestionText() const;
    QString lastResolvedQuestionTranslationText() const;
    // Folds newer words of the question into the streaming answer's turn and boundary.
    void absorbOngoingQuestionProgress(const AnswerQuestionCandidate& candidate);

    // --- Lecture commit and drama feed (AppViewModelFeed.cpp) ---
    // Lecture mode: a commit attempt 120 ms (final) or 260 ms after the last update.
    void scheduleLectureCommitIfNeeded(bool isFinal);
    QString lectureStableTranscriptForCommit(bool isFinal) const;
    void finalizeLectureCommitIfReady(const QString& expectedStableTranscript, bool forceCommit);
    void appendStableLectureChunksIfNeeded(const QString& source, bool forceCommit);
    // Commits all of the live lecture text; the live text is empty after it.
    void commitLectureLiveText();
    // The commit a pause held back, once the work goes on.
    void commitOwedLectureText();
    void commitLectureTextBeforeReset();
    QString nextLectureCommittedRawPrefix(const QString& delta, bool force) const;
    std::optional<QString> previewTranslationForCommittedLectureText(const QString& text) const;
    // Appends the chunk as a turn, or merges or continues the last one; the id
    // of the turn holding it. `newSpeech`: the chunk is audio no turn holds
    // (it follows the committed boundary), so it merges into none, whatever
    // its words; it may still continue an open turn.
    QUuid appendLectureCommittedTurn(const QString& sourceText, const std::optional<QString>& translatedText,
                                     bool newSpeech = false);
    bool lectureTurnsShouldMerge(const ConversationTurn& last, const QString& incomingQuestion) const;
    bool lectureTurnsShouldAppendContinuation(const ConversationTurn& last, const QString& incomingQuestion) const;
    // Drama mode: commits the finished part of a completed translation and its source.
    void commitFeedIfPossible(const QString& transcriptSource, const QString& translationSource);
    // Chinese keeps its own chunk sizes; other targets follow their source's sentences.
    bool targetWritesCompactly() const;
    // What the end of a drama session keeps: every subtitle once, and every
    // line heard that no translation committed, without one.
    std::vector<ConversationTurn> dramaHistorySnapshot() const;
    // Drama mode: what of the heard text `t` and its translation `l` the feed
    // has not committed yet.
    FeedText::FeedDelta uncommittedDramaFeed(const QString& t, const QString& l) const;
    // Drama: `gone` leaves the transcript; what of it no subtitle holds is kept.
    void keepDramaTextLeavingTranscript(const QString& gone);
    // Merges the pair into the one of the `newestTurns` newest turns it repeats.
    bool mergeLectureCommitIfNeeded(const QString& question, const QString& translation, size_t newestTurns);

    // --- Conversation display items (AppViewModelDisplayItems.cpp) ---
    // Locked: an answer streams, or the turn holds an answer or its translation.
    bool shouldLockCurrentQuestionDisplay(const ConversationTurn& turn) const;
    std::optional<ConversationTurn> lockedCurrentQuestionTurn() const;
    std::vector<ConversationTurn> visibleHistory() const;
    std::vector<ConversationTurn> compiledHistory() const;
    bool shouldExposeCurrentConversationTurnInHistory() const;
    std::optional<ConversationTurn> currentTurn() const;
    std::optional<ConversationTurn> currentDisplayedTurnIfNeeded() const;
    QString currentQuestionDisplayText() const;
    QString currentQuestionDisplayTranslationText() const;
    std::optional<TeacherPanelItem> currentTeacherPanelItemIfNeeded() const;
    std::optional<TeacherPanelItem> currentTeacherItem() const;
    std::vector<TeacherPanelItem> visibleTeacherItems() const;
    std::optional<AnswerPanelItem> currentAnswerItem() const;
    std::optional<ConversationTurn> currentDraftQATurnIfNeeded() const;
    static bool turnsShareSameVisibleContent(const ConversationTurn& a, const ConversationTurn& b);
    static std::vector<TranscriptFeedItem> feedItems(const std::vector<ConversationTurn>& turns);
    // Lecture mode: the committed turns, then the live text as "lecture-live".
    std::vector<LectureTranscriptItem> lectureVisibleItems() const;
    // The same from the turn at `fromTurn` on.
    std::vector<LectureTranscriptItem> lectureVisibleItems(size_t fromTurn) const;
    std::optional<ConversationTurn> currentLectureConversationTurnIfNeeded() const;
    // The lists the overlays show, kept in step with the projections above.
    DisplayItemListModel* lectureItemsModel() const { return m_lectureItemsModel.get(); }
    DisplayItemListModel* teacherItemsModel() const { return m_teacherItemsModel.get(); }
    DisplayItemListModel* historyItemsModel() const { return m_historyItemsModel.get(); }
    void refreshDisplayItemModels();
    // A refresh on the next turn of the main loop, once however many changes come first.
    void markDisplayItemsDirty();
    // The current pair's translation waits for its language pack; what the user reads about it.
    bool translationAwaitsLanguagePack() const;
    QString missingLanguagePackText() const;
    // Why a text said under `pair` (none: the current pair) has no
    // translation, where that pair's language pack was missing; else empty.
    QString missingLanguagePackNote(const std::optional<TranslationPair>& pair) const;
    // What a row shows under its text, given its translation and its pair:
    // the translation, else that note. For one refresh of the lists.
    std::function<QString(const QString&, const std::optional<TranslationPair>&)> missingPackNotes() const;
    // The status line while text comes in.
    QString transcribingStatusText(bool isFinal) const;
    // Sets that status line again, where it shows, for the pair in use now.
    void refreshTranscribingStatusText();

    // --- Modes, languages, preparation and permissions (AppViewModelModes.cpp) ---
    // Pairs: the stored pair of a mode (defence, interview and lecture share
    // one), the pair in use (drama's source may be the detected language),
    // and the current mode's. Every question about the current languages
    // goes through currentTranslationPair.
    TranslationPair translationPair(AppMode mode) const;
    TranslationPair resolvedTranslationPair(AppMode mode) const;
    TranslationPair currentTranslationPair() const;
    SupportedTranslationLanguage currentSourceLanguage() const;
    SupportedTranslationLanguage resolvedDramaSourceLanguage() const;
    // Source display name, " -> ", target display name.
    QString currentTranslationPairLabel() const;
    static QString translationPairLabel(const TranslationPair& pair);
    // The pair's translation identifiers, as one text.
    static QString translationPairKey(const TranslationPair& pair);
    QString currentAnswerPrimaryLanguageLabel() const;
    QString currentSpeechLanguageDisplayName() const;
    bool canStartCurrentModeAssistance() const;
    // The Debian packages still missing for the current pair (empty when none is known).
    QStringList currentTranslationPackages() const;
    const std::vector<SupportedTranslationLanguage>& availableSourceLanguageOptions() const { return supportedSourceLanguages(); }
    const std::vector<SupportedTranslationLanguage>& availableTargetLanguageOptions() const { return supportedTargetLanguages(); }
    bool isDramaSourceLanguageAutomatic() const;
    // The detected or stored drama source's name, or "自动识别" while nothing is detected.
    QString dramaSourceLanguageControlValueText() const;
    // Stores the mode (also when unchanged) and leaves the reactions to handleModeChanged.
    void selectMode(Modes::AppMode mode);
    // A language from the source or target options (views pass the list's
    // own value); no language (an empty identifier) is refused and logged.
    void selectCurrentModeSourceLanguage(const SupportedTranslationLanguage& language);
    void selectCurrentModeTargetLanguage(const SupportedTranslationLanguage& language);
    void selectLectureSourceLanguage(const SupportedTranslationLanguage& language);
    void selectLectureTargetLanguage(const SupportedTranslationLanguage& language);
    // A hand-picked drama source turns automatic detection off.
    void selectDramaSourceLanguage(const SupportedTranslationLanguage& language);
    void selectDramaTargetLanguage(const SupportedTranslationLanguage& language);
    void selectSourceLanguage(const SupportedTranslationLanguage& language, AppMode mode);
    void selectTargetLanguage(const SupportedTranslationLanguage& language, AppMode mode);
    // The refusal's reason, empty when the pair was swapped: the overlay
    // shows it, as the main window's status line is out of sight there.
    Q_INVOKABLE QString swapCurrentModeLanguages();
    // Refused with errorText (and the same reason returned) when the target
    // cannot be heard or the reverse is not offered.
    std::optional<QString> swapLanguages(AppMode mode);
    // Normalised, and for the three sharing modes stored three times.
    void setTranslationPair(const TranslationPair& pair, AppMode mode);
    void resetTranslationPreparationPromptState();
    void retranslateCurrentContentIfPossible(AppMode mode);
    // Moves whenever the pair in use changes: a translation made for an
    // earlier pair is dropped.
    quint64 currentTranslationPairGeneration() const { return m_state.translationPair.generation.current(); }
    // The refusal of a pair the device cannot translate.
    QString unsupportedTranslationPairText() const;
    bool hasValidCurrentTranslationPair() const;
    bool isCurrentModePreparationReady() const;
    // Why the current mode cannot start yet; "" for lecture and drama.
    QString preparationBlockingMessage() const;
    void resetDramaAutoDetectionState(bool preserveResolvedLanguage, DramaAutoDetectionPhase phase);
    // Checks the current pair and publishes the status while that pair is still current.
    QCoro::Task<LocalTranslationAvailabilityStatus> currentTranslationAvailability();
    // Stores a checked status; an installed pair re-arms the language-pack preparation.
    void publishTranslationAvailability(LocalTranslationAvailabilityStatus status);
    QString currentSpeechLocaleIdentifier() const;
    SupportedTranslationLanguage resolvedTargetLanguage(const SupportedTranslationLanguage& source,
                                                        const SupportedTranslationLanguage& keeping,
                                                        const std::optional<SupportedTranslationLanguage>& fallbackTarget) const;
    SupportedTranslationLanguage resolvedSourceLanguage(const SupportedTranslationLanguage& target,
                                                        const SupportedTranslationLanguage& keeping,
                                                        const std::optional<SupportedTranslationLanguage>& fallbackSource) const;
    TranslationPair normalizedTranslationPair(const TranslationPair& pair) const;
    void normalizeStoredTranslationPairs();
    // A turn whose translation has just been written is in the pair's target
    // now; its question stays in the source it was heard in.
    void markTranslatedInCurrentTarget(ConversationTurn& turn) const;
    // Drama's target changed during a session: the committed translation is
    // asked again in the new language before anything else is committed, and
    // the newest subtitle too when it is the one on screen.
    void rebaseDramaFeedTranslation(bool translateNewestSubtitle);
    // Its answer: the committed translation, if the committed transcript is still the one asked about.
    void applyFeedBoundaryTranslation(const QString& committedTranscript, const QString& translatedText);
    // A question's translation that comes after its turn was recorded.
    void completeRecordedQuestionTranslation(const QString& question, const QString& translatedText);
    // Says once that a stored (or the default) pair gave way to another: when
    // the user is signed in and that pair's mode is current.
    void showPendingLanguageNotice();
    void syncDramaAutoDetectionAfterCatalogRefresh();
    // Drama automatic source language (AppViewModelDramaDetection.cpp).
    std::optional<SupportedTranslationLanguage> detectSupportedSourceLanguage(
        const QString& text, const std::vector<SupportedTranslationLanguage>& candidates) const;
    static std::optional<SupportedTranslationLanguage> supportedSourceLanguage(
        const QString& languageTag, const std::vector<SupportedTranslationLanguage>& candidates);
    // Line feeds as spaces, doubled spaces halved once, trimmed, the last 220 characters.
    static QString normalizedDramaDetectionSample(const QString& text);
    std::optional<SupportedTranslationLanguage> detectDramaSourceLanguage(const QString& sample) const;
    // True only when it has just switched the drama source language (the
    // caller then skips translating and committing this update).
    bool maybeAutoDetectDramaSourceLanguage(const QString& text, bool isFinal);
    void enableDramaAutomaticSourceLanguage();
    void clearDramaLiveSubtitleStateForLanguageSwitch();
    std::optional<PreparedSession> activePreparedSession(AppMode mode) const;
    void markPreparedSessionStale(AppMode mode);
    bool hasSelectedPreparationMaterials(AppMode mode) const;
    SessionRuntimeState documentsSelectedState(AppMode mode) const;
    static QString reusablePreparationStatusText(const PreparedSession& session);
    QString pendingPreparationStatusText(AppMode mode) const;
    void applyPermissionAudit(const PermissionAudit& audit, AudioInputSource source);
    void presentPermissionSheet(PermissionSheetContext context);
    void dismissPermissionSheet();
    void prepareTranslationAssetsIfNeeded(bool autoTriggered);
    void completeTranslationPreparation(const QUuid& token);
    void failTranslationPreparation(const QUuid& token, const QString& errorDescription);

    // --- Overlay display preferences and commands (AppViewModelOverlayDisplay.cpp) ---
    bool isLectureTransparentModeEnabled() const { return m_preferences.lectureTransparentModeEnabled; }
    DramaSubtitleColorStyle currentDramaSubtitleColorStyle() const { return m_preferences.dramaSubtitleColorStyle; }
    OverlayColorValue currentDramaSubtitleColorValue() const;
    double currentDramaSubtitleScale() const { return m_preferences.dramaSubtitleScale; }
    double currentPreOverlayTextScale() const { return m_preferences.preOverlayTextScale; }
    double currentInterviewOverlayTextScale() const { return m_preferences.interviewOverlayTextScale; }
    bool isPreHoverRevealEnabled() const { return m_preferences.preHoverRevealEnabled; }
    bool isInterviewHoverRevealEnabled() const { return m_preferences.interviewHoverRevealEnabled; }
    void toggleOverlayPinned();
    void cycleLectureBackgroundTransparency();
    void cycleDramaSubtitleColor();
    void increaseDramaSubtitleScale();
    void decreaseDramaSubtitleScale();
    void increasePreOverlayTextScale();
    void decreasePreOverlayTextScale();
    void increaseInterviewOverlayTextScale();
    void decreaseInterviewOverlayTextScale();
    void togglePreHoverReveal();
    void toggleInterviewHoverReveal();

    // --- History folder and text (AppViewModelHistory.cpp) ---
    // The configured folder, else the one the user picks now. Throws
    // HistoryFolderError when none is chosen.
    QString historySaveDirectoryURL();
    QString historyDocumentText(const std::vector<TranscriptFeedItem>& items) const;
    // The trimmed folder path; none when it is empty.
    std::optional<QString> configuredHistorySaveFolderURL() const;
    QString historySaveFolderDisplayText() const;
    bool hasHistorySaveFolderConfigured() const;
    bool canClearSavedHistory() const;
    void chooseHistorySaveFolder();
    void openHistorySaveFolder();
    void clearSavedHistory();
    static bool isManagedHistoryFile(const QString& path);

    // --- Preparation state, material import and the preparation request (AppViewModelPreparation.cpp) ---
    // Stored scope trimmed and lower-cased; an empty one matches every account.
    bool matchesCurrentAccountScope(const QString& scope) const;
    std::optional<PreparedSession> currentPreparedSession(AppMode mode) const { return activePreparedSession(mode); }
    // Ready for the modes without preparation.
    PreparationStageState preparationState(AppMode mode) const;
    PreparationStageState currentPreparationState() const { return preparationState(m_preferences.mode); }
    bool isMaterialProcessing(AppMode mode) const;
    bool isCurrentModeMaterialProcessing() const { return isMaterialProcessing(m_preferences.mode); }
    std::optional<QString> materialProcessingStatusText(AppMode mode) const;
    // Why the mode's last import took no file (the picker's refusal or a
    // file that could not be read); none once an import of the mode starts.
    std::optional<QString> materialImportFailureText(AppMode mode) const;
    int preparedSessionCount() const { return int(m_preparedSessions.size()); }
    bool hasActiveInterviewPreparedSession() const { return activePreparedSession(AppMode::interview).has_value(); }
    bool hasActivePrePreparedSession() const { return activePreparedSession(AppMode::pre).has_value(); }
    void acceptReusablePreparedSession(AppMode mode);
    void applyAcceptedPreparedSession(const PreparedSession& session);
    void beginFreshPreparation(AppMode mode) { clearActivePreparedSession(mode); }
    void clearActivePreparedSession(AppMode mode);
    void clearCurrentInterviewPreparedSession() { clearActivePreparedSession(AppMode::interview); }
    void clearCurrentPrePreparedSession() { clearActivePreparedSession(AppMode::pre); }
    void clearAllPreparedSessions();
    void cancelPreparation(AppMode mode);
    void cancelMaterialProcessing(AppMode mode);
    // Sign-out and a change of account: the running preparation and both imports end.
    void cancelPreparationWork();
    // Material import.
    void importInterviewResumeDocument();
    void importInterviewMotivationLetterDocument();
    void importDocumentsForCurrentMode();
    void removeDocument(const QUuid& id, AppMode mode);
    void finishMaterialProcessing(AppMode mode, const QString& statusText);
    // The preparation request.
    void prepareCurrentModeSession();
    QString currentPreparationMaterialsFingerprint(AppMode mode) const;
    std::optional<PreparedSession> matchingPreparedSession(AppMode mode, const QString& materialsFingerprint) const;
    void applyPreparedSession(const PreparedSession& session, const std::vector<PreparedSession>& allSessions);
    void applyPreparationFailure(const QString& errorDescription, AppMode mode);
    // A new answer-service client for every call.
    std::shared_ptr<LLMProvider> currentLLMProviderClient();

    // --- Local actions (AppViewModelLocalActions.cpp) ---
    // Permissions and language assets.
    void refreshPermissions();
    void performPostLoginPermissionCheck();
    // Returns at once; the answer, a new audit and the availability follow.
    void requestPermission(PermissionKind kind);
    bool shouldKeepPermissionSheetOpen(const PermissionAudit& audit, LocalTranslationAvailabilityStatus status,
                                       AudioInputSource source) const;
    // Closes the current mode's sheet once what it asked for is there.
    void dismissResolvedPermissionSheet();
    void installSpeechAssets();
    void prepareTranslationAssets();
    void openSystemSettings(PermissionKind kind);
    void openTranslationLanguageSettings();
    void relaunchApplication();
    // Runtime log and feedback.
    QString runtimeLogPathDisplayText() const;
    QString runtimeLogSizeDisplayText() const;
    bool runtimeLogExists() const;
    void revealRuntimeLog();
    void exportRuntimeLogCopy();
    void clearRuntimeLog();
    // Throws FeedbackSubmissionError, AuthenticationError, the client's
    // errors, and FeedbackRejectedError when the backend does not accept it.
    QCoro::Task<> submitFeedback(QString message, bool includeLog);
    // Lecture summary.
    std::optional<LLMLectureSummaryRequest> currentLectureSummaryRequest() const;
    void generateLectureSummaryAndTodo();
    // A running summary request's answer is dropped from here on.
    void invalidateLectureSummaryRequest() { m_state.localActions.lectureSummaryGeneration.next(); }
    void resetLectureSummary(); // no summary, none generating, a running request dropped

    // --- Account and backend session (AppViewModelAccount.cpp) ---
    // Failure texts and fault filing (the texts themselves: AccountFailures.h).
    std::optional<QString> sessionRecoveryFailureMessage(const AuthenticationError& error) const;
    // Files one handled failure in the background; returns at once.
    void reportFault(QString category, QString title, QString summary, FaultReportSeverity severity,
                     QMap<QString, QString> metadata);
    void reportFault(const FaultKind& kind, QMap<QString, QString> metadata);
    // Backend configuration: a new client for every operation.
    QString currentBackendBaseURL() const;
    std::optional<QString> currentAppVersion() const;
    std::optional<QString> currentAppBuild() const;
    qint64 currentAppBuildNumber() const;
    RemoteAuthenticationConfiguration remoteAuthenticationConfiguration();
    std::unique_ptr<AuthenticationServicing> authenticationService();
    std::unique_ptr<AppApiClient> remoteAppService();
    LLMProviderKind currentProvider() const { return LLMProviderKind::deepSeek; }
    FastModelPreset currentModel() const { return FastModelPreset::deepseekChat; }
    // Update policy.
    bool isUpdateRequired() const { return m_requiredUpdatePrompt.has_value(); }
    void applyRemoteUpdatePolicy(const RemoteAppUpdatePolicy& policy);
    Q_INVOKABLE void dismissOptionalUpdatePrompt();
    Q_INVOKABLE void openOptionalUpdateDownload();
    // False when the prompt's address was refused (the reason is in errorText).
    bool openRequiredUpdateDownload();
    bool openUpdateDownload(const std::optional<AppUpdatePromptContext>& prompt);
    Q_INVOKABLE void quitApplicationForRequiredUpdate();
    // Login Turnstile.
    bool shouldShowLoginTurnstileSection() const;
    bool loginTurnstileAlreadyTrusted() const;
    bool requiresLoginTurnstileVerification() const;
    std::optional<QUrl> loginTurnstileWidgetURL() const;
    QString loginTurnstileStatusText() const;
    void applyRemoteAuthPolicy(const RemoteAuthPolicy& policy);
    void completeLoginTurnstileVerification(const QString& token);
    void expireLoginTurnstileVerification(const QString& message = QStringLiteral("安全验证已失效，请重新验证"));
    void resetLoginTurnstileVerification();
    void clearLoginTurnstileVerification(bool resetPolicyState);
    void handleLoginTurnstileFailureIfNeeded(const std::exception& error);
    // Backend connection check.
    QCoro::Task<> refreshRemoteServerConnection(QString source, bool showsLoadingIndicator, bool surfacesFailureToUser);
    QCoro::Task<bool> ensureRemoteServerReachableForAuthentication();
    Q_INVOKABLE void retryRemoteServerConnectionFromAlert();
    void retryLoginTurnstileAvailabilityCheck();
    void presentAuthAlert(QString title, QString message, bool allowsRetry);
    Q_INVOKABLE void dismissAuthAlert();
    // Bootstrap, silent refresh and sign-out.
    QCoro::Task<> hydrateRemoteBootstrapIfNeeded(QString source = QStringLiteral("interactive"),
                                                 bool surfacesFailureToUser = true, bool updatesAuthStatusText = true);
    QCoro::Task<> refreshRemoteAccountStatusSilently(QString reason);
    void resetAuthenticationState(QString authStatusText, QString runtimeStatusText, std::optional<QString> errorText);
    // `unrecognised`: what a session ended just before could not recognise,
    // said in the error line as its end dialog would.
    void signOut(const QString& unrecognised = {});
    void refreshRecentHistorySessions();
    // Says once, while signed in and between sessions, that an earlier quit
    // lost sessions it could keep nowhere, and why, and once per launch that
    // some of the recent history could not be read.
    void showPendingHistoryNotice();
    // Account event stream.
    void startAppEventStreamIfNeeded();
    QCoro::Task<> handleRemoteAppEvent(RemoteAppEventEnvelope event);
    // Signed-in session and start-up restore.
    QCoro::Task<> bootstrapRemoteStartupState();
    QCoro::Task<> restoreRemoteAuthenticationIfPossible();
    void applyAuthenticatedSession(const AuthSession& session, const QString& statusText);
    // Sign-in, registration and password reset. The code request and the
    // reset throw (AuthenticationError for their own checks); registration
    // and sign-in report through errorText.
    QCoro::Task<VerificationChallenge> sendVerificationCode(QString email, VerificationPurpose purpose);
    // `email` and `password`: none takes the stored e-mail and the password field.
    QCoro::Task<> registerLocalAccount(QString confirmPassword, QString verificationCode,
                                       std::optional<QString> challengeID, std::optional<QString> email = std::nullopt,
                                       std::optional<QString> password = std::nullopt);
    QCoro::Task<> loginLocalAccount();
    QCoro::Task<> resetPassword(QString email, QString newPassword, QString confirmPassword, QString verificationCode,
                                std::optional<QString> challengeID);
    void handleRememberPasswordPreferenceChanged();

    // How long a language-pack preparation may stay silent before it counts as failed.
    // The one time-out of a language-pack preparation (the driver has none).
    static constexpr Scheduler::Duration translationPreparationTimeout = std::chrono::minutes(12);

Q_SIGNALS:
    // Sent before every assignment of any observable property, equal values included.
    void objectWillChange();
    // The login policy or the client side of the check changed.
    void loginTurnstileChanged();
    // Combined signals of the derived values (connectDerivedValueSignals).
    void sessionPresentationChanged();
    void languageSelectionChanged();
    void displayItemsChanged();
    void preparationChanged();
    void historyFolderChanged();
    // Any change at all: the log grows with everything the application does.
    void runtimeLogChanged();
    // The one outcome of a start<Name> request: `failureText` is the finished
    // Chinese text, empty for a cancellation or the view model's end;
    // `challenge` is the one a verification code was sent with, empty else.
    void requestFinished(int requestId, bool succeeded, const VerificationChallenge& challenge, const QString& failureText);

#define QUILLORBIT_VM_SIGNAL(Type, name, Name, ...) void name##Changed();
    QUILLORBIT_APP_VIEW_MODEL_PROPERTIES(QUILLORBIT_VM_SIGNAL, QUILLORBIT_VM_SIGNAL, QUILLORBIT_VM_SIGNAL)
#undef QUILLORBIT_VM_SIGNAL

private:
    template <class T>
    T assignProperty(T& slot, T value, void (AppViewModel::*changed)())
    {
        Q_EMIT objectWillChange();
        T previous = std::exchange(slot, std::move(value));
        if (!ViewModelDetail::sameValue(previous, slot))
            Q_EMIT(this->*changed)();
        return previous;
    }

    // A change of `history` in place, with the notifications of an assignment:
    // a long session's turns are not copied for every change of one of them.
    template <class Change>
    void changeHistoryInPlace(Change&& change)
    {
        Q_EMIT objectWillChange();
        std::forward<Change>(change)(m_history);
        Q_EMIT historyChanged();
    }

    // Observers, run after every assignment of their property.
    void preferencesDidChange(const AppPreferences& previous);
    void isOverlayPinnedDidChange(bool previous);
    void preProjectDescriptionDidChange(const QString& previous);
    void dramaAutoDetectedSourceLanguageDidChange(const std::optional<SupportedTranslationLanguage>& previous);
    // Steps 3 to 5 of choosing a source or a target: store, refresh, and in
    // the current mode restart capture and translate again as needed.
    void applySelectedTranslationPair(AppMode mode, const TranslationPair& old, const TranslationPair& selected);
    // waitingForSpeech in a running drama session, else idle.
    DramaAutoDetectionPhase dramaListeningPhase() const;
    // Moves the pair generation when the pair in use is no longer the one it was stamped for.
    void trackTranslationPairGeneration();
    // A transcript-channel result for an earlier pair: dropped; a committed
    // lecture turn's request waits to be translated again in the new pair.
    void dropStaleLocalTranslationResult(const LocalTranslationRequest& request);

    // Derived values' notifications (AppViewModelQml.cpp).
    void connectDerivedValueSignals();
    // Reports a view's request on a later turn, so that the id is known to
    // the caller first; once per id.
    void finishQmlRequest(int id, bool succeeded, VerificationChallenge result, QString failureText);
    // The view model's end finishes every request still open.
    void finishAllQmlRequests();
    void startStartupTasks();
    // Hidden copies that saves killed half-way left in the history folder.
    void removeAbandonedHistoryTemporaries() const;
    QCoro::Task<> runFaultReportStartup();
    QCoro::Task<> runLanguageCatalogLoad();
    QCoro::Task<> runRemoteStartup();
    QCoro::Task<> runPermissionAudit(quint64 generation);
    // Local actions' tasks (AppViewModelLocalActions.cpp).
    QCoro::Task<> runPermissionRequest(PermissionKind kind);
    QCoro::Task<> runSpeechAssetInstall(QString localeIdentifier);
    QCoro::Task<> runLectureSummary(quint64 generation, std::shared_ptr<LLMProvider> client,
                                    LLMLectureSummaryRequest request);
    void recordPermissionRestart();
    QCoro::Task<> runTranslationAvailabilityCheck(TranslationPair pair, bool showSheetIfUnavailable,
                                                  bool autoPrepareIfNeeded);
    void armTranslationPreparationWatchdog(const QUuid& token);
    // Session internals (AppViewModelSession.cpp, AppViewModelSpeechEvents.cpp).
    QCoro::Task<> runSessionLogReset();
    QCoro::Task<> runSessionStartSteps(quint64 startGeneration);
    void applySessionStartState();
    void failSessionStart(AppMode mode, const QString& description);
    QCoro::Task<> runCaptureRestart(AppMode mode, CaptureRestartReason reason, AudioInputSource source, QString locale,
                                    quint64 capture);
    SpeechRecognition::EventHandler speechEventHandler();
    void scheduleCaptureRetry(AppMode mode, quint64 capture);
    // The notice that capture reconnects to the sound server by itself;
    // `alert`: the overlay raises it too.
    void showSoundServerReconnecting(const QString& failure, bool alert);
    void holdBackSpeechFailureRecovery();
    QCoro::Task<> runHeldBackSpeechFailureRecovery(AppMode mode, Scheduler::Duration delay, CancelToken token);
    bool recoversOwedCapture();
    QCoro::Task<> runCaptureRetry(AppMode mode, quint64 capture, Scheduler::Duration delay, CancelToken token);
    QCoro::Task<> runMicrophoneWatchdog(CancelToken token);
    QCoro::Task<> runAnswerStream(std::shared_ptr<LLMProvider> client, LLMQuestionRequest request, QString question,
                                  QString providerName, quint64 stream, CancelToken token);
    void runPauseReadinessCheck(const AnswerQuestionCandidate& candidate);
    double secondsSince(MonotonicTime reference) const;
    void resetSessionPipelineState();
    void applyAudioSourceChange(AppMode mode);
    void runDebounced(TaskHandle& task, Scheduler::Duration delay, std::function<void()> work);
    void completeLectureLivePreviewTranslation(const QString& sourceText, const QString& translatedText);
    void applyLectureTranslation(const QUuid& turnID, const QString& translatedText);
    void syncCurrentConversationTurnQuestionTranslation(const QString& sourceText, const QString& translatedText);
    // The unread translation on screen, where it is of the candidate's words alone.
    QString shownTranslationOfQuestion(const AnswerQuestionCandidate& candidate) const;
    // Translates an answered question's own text for its turn.
    void requestQuestionTurnTranslation(const ConversationTurn& turn);
    void applyQuestionTurnTranslation(const QUuid& turnID, const QString& question, const QString& translatedText);
    void syncCurrentConversationTurnAnswerTranslation(const QString& translatedText);
    void applyAnswerTranslationToLatestCommittedTurn(const QString& answer, const QString& translation,
                                                     const QUuid& turnID);
    QString installationId();
    LexicalTagger& lexicalTagger() const;
    std::optional<AnswerQuestionCandidate> questionCandidate(const QString& source,
                                                             AnswerQuestionCandidateSource kind) const;
    // Where the question being answered, or the last one recorded before its
    // final result, started in `source`, when the recogniser has since
    // rewritten its words; none otherwise.
    std::optional<QString> revisedAnsweredQuestionStart(const QString& source) const;
    std::optional<QString> revisedRecordedQuestionStart(const QString& source) const;
    // Before recording the answered question: kept when it was asked
    // before its final result.
    void rememberRecordedQuestion();
    // The recorded turn whose question the recogniser rewrote is the current
    // turn again, to be answered in `question`, and its words unread.
    void reopenRevisedRecordedQuestion(const QString& source, const QString& question);
    // The candidate is the question answered (or recorded) last, in the words
    // the recogniser heard it again in where it was asked (endings, marks,
    // function words): no other question, and no reason to ask again.
    bool isReheardAnsweredQuestion(const AnswerQuestionCandidate& candidate, const QString& question) const;
    // Its answer stays; its turn takes the words heard last.
    void keepAnswerForReheardQuestion(const AnswerQuestionCandidate& candidate, const QString& question,
                                      QuestionReadinessTrigger trigger);
    const ConversationTurn* lastResolvedTurn() const;
    std::vector<ConversationTurn> historyFollowedByCurrentTurn() const;
    // Time since a lecture turn was created, on the monotonic clock.
    MonotonicTime lectureTurnAge(const ConversationTurn& turn) const;
    void connectDisplayItemModels();
    // A turn's id as display items carry it; formatted once per turn.
    QString turnIdText(const QUuid& id) const;
    // The display names of a turn's languages as display items carry them
    // (looked up once per language); "" when the turn does not know them.
    QString turnSourceLanguageName(const ConversationTurn& turn) const;
    QString turnTargetLanguageName(const ConversationTurn& turn) const;
    QmlRequests m_qmlRequests;

    // Preparation internals (AppViewModelPreparation.cpp).
    void setPreparationStage(AppMode mode, PreparationStageState stage, const QString& statusText,
                             SessionRuntimeState runtimeState);
    void setPreparationStatusText(AppMode mode, const QString& statusText);
    // Stage idle, the pending text, the selected runtime state.
    void resetPreparationToPending(AppMode mode);
    // Materials of `mode` changed: a preparation of the old ones must not finish.
    void cancelPreparationForChangedMaterials(AppMode mode);
    TaskHandle& materialProcessingTask(AppMode mode);
    void setMaterialImportFailureText(AppMode mode, const std::optional<QString>& text);
    void reportMaterialImportFailure(AppMode mode, const QString& description);
    Generation& materialImportGeneration(AppMode mode);
    void importMaterials(AppMode mode, std::optional<InterviewDocumentRole> role);
    QCoro::Task<> runMaterialImport(AppMode mode, std::vector<QString> paths, std::optional<InterviewDocumentRole> role,
                                    CancelToken token, quint64 generation);
    QCoro::Task<> runPreparation(SessionPreparationInput input, CancelToken token, quint64 generation);

    // Account internals (AppViewModelAccount.cpp).
    QCoro::Task<> fileFault(QString category, QString title, QString summary, FaultReportSeverity severity,
                            QString currentMode, QMap<QString, QString> metadata);
    QCoro::Task<> flushFaultReportsAfterSignIn();
    QCoro::Task<> consumeRemoteAppEventStreamLoop(CancelToken token, quint64 account);
    static QCoro::Task<> dispatchRemoteAppEvent(QPointer<AppViewModel> self, quint64 account,
                                                RemoteAppEventEnvelope event);
    void holdAuthLoading();
    void releaseAuthLoading();
    void endAutomaticRestore();
    // What the running session's end could not recognise; empty: nothing.
    QString endSignedInActivity();
    void markBackendConnection(BackendConnectionState state);
    QCoro::Task<> finishSignInRequest(QCoro::Task<AuthSession> request, QString email, QString password, QString statusText,
                                      std::function<void()> onSession, std::function<void(const std::exception&)> onFailure);
    QCoro::Task<> completeInteractiveSignIn(AuthSession session, QString email, QString password, QString statusText);
    void showSignInFailure(const std::exception& error, const FaultKind& fault, const QString& action);
    void syncRememberedPassword(const QString& email, const QString& password);
    void clearRememberedPassword();

    Services m_services;
    // Gone before the services: the drivers use the translation engine.
    std::unique_ptr<TranslationDriverHost> m_translationDrivers;
    ViewModelState m_state;
    std::shared_ptr<const LanguageCatalog> m_supportedLanguageCatalog;
    std::unique_ptr<SessionPreparation> m_sessionPreparationService;
    std::unique_ptr<FaultReports> m_faultReportService;
    // Read once per process: an id that cannot be stored must not change on every read.
    std::optional<QString> m_installationId;
    // Only the latest-started permission audit is applied.
    Generation m_permissionAuditGeneration;
    // The two application-event registrations; set once, never removed.
    QMetaObject::Connection m_appTerminationObserver;
    QMetaObject::Connection m_appDidBecomeActiveObserver;
    TimerHandle m_translationPreparationDelay;
    TimerHandle m_translationPreparationWatchdog;
    std::unique_ptr<DisplayItemListModel> m_lectureItemsModel;
    std::unique_ptr<DisplayItemListModel> m_teacherItemsModel;
    std::unique_ptr<DisplayItemListModel> m_historyItemsModel;
    TimerHandle m_displayItemsRefresh;
    mutable QHash<QUuid, QString> m_turnIdTexts;
    mutable QHash<QString, QString> m_languageNames;
    mutable QString m_placeholderTranslationsLanguage;
    mutable QString m_placeholderTranslationsName;

#define QUILLORBIT_VM_STORAGE(Type, name, Name, ...) Type m_##name = __VA_ARGS__;
#define QUILLORBIT_VM_LISTED_STORAGE(Type, name, Name, ...) mutable std::optional<Type> m_##name;
    QUILLORBIT_APP_VIEW_MODEL_PROPERTIES(QUILLORBIT_VM_STORAGE, QUILLORBIT_VM_STORAGE, QUILLORBIT_VM_LISTED_STORAGE)
#undef QUILLORBIT_VM_STORAGE
#undef QUILLORBIT_VM_LISTED_STORAGE
};
