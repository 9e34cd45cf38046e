#pragma once

#include "Deferred.h"
#include "QtPrinters.h"

#include "backend/LLMProvider.h"
#include "core/TextUtils.h"
#include "documents/DocumentImportError.h"
#include "models/PermissionAudit.h"
#include "models/RemoteAuthenticationConfiguration.h"
#include "models/TranslationLanguage.h"
#include "translation/TranslationEngine.h"
#include "viewmodel/DocumentImport.h"
#include "viewmodel/FaultReports.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/LanguageRecognizer.h"
#include <QHash>
#include "viewmodel/LexicalTagger.h"
#include "viewmodel/OverlayControl.h"
#include "backend/AuthenticationServicing.h"
#include "viewmodel/BackendClients.h"
#include "viewmodel/DesktopRoles.h"
#include "viewmodel/FolderChooser.h"
#include "viewmodel/SessionPreparation.h"
#include "viewmodel/SpeechRecognition.h"
#include "viewmodel/TranslationAvailability.h"
#include "viewmodel/WindowControl.h"

#include <QPointer>
#include <QSet>
#include <QString>

class AppLifecycleEvents;
class AppPaths;
class Scheduler;
struct Services;

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

// Fakes of the view model's role interfaces. Each records its calls; the
// asynchronous ones park every call on a Deferred the test resolves.

// A catalog from fixed lists: every pair of two different listed languages is offered,
// except those named in `blockedPairs` ("en>zh"); all are installed but those
// named in `needingDownload`.
class ListLanguageCatalog final : public LanguageCatalog {
public:
    ListLanguageCatalog(std::vector<SupportedTranslationLanguage> languages, QSet<QString> blockedPairs = {},
                        QSet<QString> needingDownload = {})
        : m_sources(languages), m_targets(std::move(languages)), m_blocked(std::move(blockedPairs)),
          m_needingDownload(std::move(needingDownload))
    {
    }
    bool isInstalled(const SupportedTranslationLanguage& source, const SupportedTranslationLanguage& target) const override
    {
        return supportsTranslation(source, target)
               && !m_needingDownload.contains(source.translationIdentifier() + QLatin1Char('>')
                                              + target.translationIdentifier());
    }
    const std::vector<SupportedTranslationLanguage>& sourceLanguages() const override { return m_sources; }
    const std::vector<SupportedTranslationLanguage>& targetLanguages() const override { return m_targets; }
    bool supportsTranslation(const SupportedTranslationLanguage& source,
                             const SupportedTranslationLanguage& target) const override
    {
        if (source.translationIdentifier() == target.translationIdentifier())
            return false;
        if (!offers(m_sources, source) || !offers(m_targets, target))
            return false;
        return !m_blocked.contains(source.translationIdentifier() + QLatin1Char('>') + target.translationIdentifier());
    }
    std::vector<SupportedTranslationLanguage> availableTargetLanguages(const SupportedTranslationLanguage& source) const override
    {
        std::vector<SupportedTranslationLanguage> result;
        for (const auto& target : m_targets)
            if (supportsTranslation(source, target))
                result.push_back(target);
        return result;
    }
    std::vector<SupportedTranslationLanguage> availableSourceLanguages(const SupportedTranslationLanguage& target) const override
    {
        std::vector<SupportedTranslationLanguage> result;
        for (const auto& source : m_sources)
            if (supportsTranslation(source, target))
                result.push_back(source);
        return result;
    }

private:
    static bool offers(const std::vector<SupportedTranslationLanguage>& list, const SupportedTranslationLanguage& language)
    {
        for (const auto& entry : list)
            if (entry.translationIdentifier() == language.translationIdentifier())
                return true;
        return false;
    }

    std::vector<SupportedTranslationLanguage> m_sources;
    std::vector<SupportedTranslationLanguage> m_targets;
    QSet<QString> m_blocked;
    QSet<QString> m_needingDownload;
};

// French, Chinese, English, German, Spanish; every pair offered.
std::shared_ptr<const LanguageCatalog> standardTestCatalog(QSet<QString> blockedPairs = {});

class FakeCatalogLoader final : public LanguageCatalogLoader {
public:
    std::shared_ptr<const LanguageCatalog> fallback = standardTestCatalog();
    std::vector<Deferred<std::shared_ptr<const LanguageCatalog>>> loads;

    std::shared_ptr<const LanguageCatalog> fallbackCatalog() const override { return fallback; }
    QCoro::Task<std::shared_ptr<const LanguageCatalog>> load() override
    {
        Deferred<std::shared_ptr<const LanguageCatalog>> result;
        loads.push_back(result);
        co_return co_await result;
    }
};

class FakeSpeechRecognition final : public SpeechRecognition {
public:
    // One recogniser start; the test lets it succeed or fail.
    struct Start {
        QString locale;
        AudioInputSource source = AudioInputSource::systemAudio;
        EventHandler onEvent;
        Deferred<std::exception_ptr> outcome;
        bool restart = false; // the old run's undecoded audio was to go on

        void succeed() { outcome.resolve(nullptr); }
        void fail(const QString& description, const QString& cause = {},
                  AudioFailureReason reason = AudioFailureReason::other)
        {
            outcome.resolve(std::make_exception_ptr(SpeechStartError(description, cause, reason)));
        }
    };

    std::vector<QString> auditLocales;
    std::vector<Deferred<PermissionAudit>> audits;
    std::vector<std::shared_ptr<Start>> starts;
    int stops = 0;
    // Whether capture runs now, as far as the calls tell.
    bool capturing = false;
    // The audio capture has delivered since the last start; the test moves it on.
    double capturedSeconds = 0;

    // When set, every audit fails with it.
    std::optional<QString> auditFailure;

    QCoro::Task<PermissionAudit> currentPermissionAudit(QString localeIdentifier) override
    {
        auditLocales.push_back(localeIdentifier);
        if (auditFailure)
            throw std::runtime_error(auditFailure->toStdString());
        Deferred<PermissionAudit> result;
        audits.push_back(result);
        co_return co_await result;
    }
    QCoro::Task<> start(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent) override
    {
        capturing = false;
        pendingFinish = nullptr;
        capturedSeconds = 0;
        auto call = std::make_shared<Start>();
        call->locale = localeIdentifier;
        call->source = inputSource;
        call->onEvent = std::move(onEvent);
        starts.push_back(call);
        const std::exception_ptr error = co_await call->outcome;
        if (error)
            std::rethrow_exception(error);
        // Ending was asked for while it started: it opened no capture.
        capturing = !std::exchange(finishedWhileStarting, false);
    }
    QCoro::Task<> restart(QString localeIdentifier, AudioInputSource inputSource, EventHandler onEvent) override
    {
        stop();
        QCoro::Task<> started = start(std::move(localeIdentifier), inputSource, std::move(onEvent));
        starts.back()->restart = true;
        return started;
    }
    // The stops at quit, each a stop too; `onStopAtQuit` sees each.
    int stopsAtQuit = 0;
    std::function<void()> onStopAtQuit;
    void stopAtQuit() override
    {
        ++stopsAtQuit;
        if (onStopAtQuit)
            onStopAtQuit();
        stop();
    }
    void stop() override
    {
        ++stops;
        capturing = false;
        capturedSeconds = 0;
        pendingFinish = nullptr;
        finishedWhileStarting = false;
        undecodedSeconds = 0;
        // A recogniser that stops is behind no longer.
        if (backlogHandler)
            backlogHandler(false);
    }
    // Finishing what was heard, when a test plays a recogniser that can:
    // capture stops, and the test sends the last events, then completeFinish().
    bool finishesHeard = false;
    double undecodedSeconds = 0;
    std::function<void()> pendingFinish;
    int finishes = 0;
    bool finishedWhileStarting = false;
    bool finishHeard(std::function<void()> onFinished) override
    {
        // A start under way finishes what it was handed without capture, and
        // so does the end after a failed start that was handed audio (the
        // test sets undecodedSeconds after the failure).
        const bool starting = !starts.empty() && !starts.back()->outcome.isResolved();
        if (!finishesHeard || (!capturing && !starting && undecodedSeconds <= 0.05))
            return false;
        ++finishes;
        capturing = false;
        finishedWhileStarting = starting;
        pendingFinish = std::move(onFinished);
        return true;
    }
    // Paused, the recogniser drops what capture brings: what a test sends
    // then stands for speech said before the pause.
    bool capturePaused = false;
    void pauseCapture(bool paused) override { capturePaused = paused; }
    double undecodedAudioSeconds() const override { return undecodedSeconds; }
    // The recogniser has stopped, as after its last event.
    void completeFinish()
    {
        const std::function<void()> finished = std::exchange(pendingFinish, nullptr);
        undecodedSeconds = 0;
        if (finished)
            finished();
    }
    std::function<void(bool)> backlogHandler;
    void setBacklogHandler(std::function<void(bool)> handler) override { backlogHandler = std::move(handler); }
    double capturedAudioSeconds() const override { return capturedSeconds; }
    // Sends an event through the newest start's callback.
    void send(const SpeechEvent& event) { starts.back()->onEvent(event); }
    // How far the recogniser has decoded, when a test plays a decoder.
    std::optional<double> decoded;
    std::optional<double> decodedAudioSeconds() const override { return decoded; }

    // Permission requests and model installs, parked until the test answers.
    bool needsRestartForScreenCapture = false;
    bool permissionChangeNeedsRestart() const override { return needsRestartForScreenCapture; }
    std::vector<PermissionKind> permissionRequests;
    std::vector<Deferred<PermissionRequestResult>> permissionAnswers;
    std::vector<QString> installLocales;
    // An empty text lets the install succeed; any other fails with it.
    std::vector<Deferred<QString>> installs;

    QCoro::Task<PermissionRequestResult> requestPermission(PermissionKind kind) override
    {
        permissionRequests.push_back(kind);
        Deferred<PermissionRequestResult> answer;
        permissionAnswers.push_back(answer);
        co_return co_await answer;
    }
    QCoro::Task<> installSpeechAssets(QString localeIdentifier) override
    {
        installLocales.push_back(localeIdentifier);
        Deferred<QString> outcome;
        installs.push_back(outcome);
        const QString failure = co_await outcome;
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
    }
};

class FakeAvailabilityChecker final : public TranslationAvailabilityChecker {
public:
    std::vector<std::pair<QString, QString>> checkedPairs;
    std::vector<Deferred<LocalTranslationAvailabilityStatus>> checks;

    QCoro::Task<LocalTranslationAvailabilityStatus> currentStatus(SupportedTranslationLanguage source,
                                                                  SupportedTranslationLanguage target) override
    {
        checkedPairs.emplace_back(source.translationIdentifier(), target.translationIdentifier());
        Deferred<LocalTranslationAvailabilityStatus> result;
        checks.push_back(result);
        co_return co_await result;
    }
};

struct FakeOverlay final : public OverlayControl {
    std::vector<double> opacities;
    std::vector<bool> pins;
    int shows = 0;
    int hides = 0;
    bool visible = false;
    void updateAppearance(double opacity) override { opacities.push_back(opacity); }
    void setPinned(bool pinned) override { pins.push_back(pinned); }
    void show() override
    {
        ++shows;
        visible = true;
    }
    void hide() override
    {
        ++hides;
        visible = false;
    }
};

// One filed handled failure.
struct FiledFault {
    QString category;
    QString title;
    QString summary;
    FaultReportSeverity severity = FaultReportSeverity::error;
    std::optional<QString> currentMode;
    QMap<QString, QString> metadata;
};

// Records what the view model hands the fault-report service.
struct FaultReportLog {
    std::vector<QString> bootstrapModes;
    std::vector<FiledFault> filed;
    int flushes = 0;
};

class FakeFaultReports final : public FaultReports {
public:
    explicit FakeFaultReports(FaultReportLog* log) : m_log(log) {}
    QCoro::Task<> bootstrap(QString currentMode) override
    {
        m_log->bootstrapModes.push_back(currentMode);
        co_return;
    }
    QCoro::Task<> captureHandledFailure(QString category, QString title, QString summary, FaultReportSeverity severity,
                                        std::optional<QString> currentMode, QMap<QString, QString> metadata) override
    {
        m_log->filed.push_back(FiledFault{category, title, summary, severity, currentMode, metadata});
        co_return;
    }
    QCoro::Task<> flushPendingReports() override
    {
        ++m_log->flushes;
        co_return;
    }

private:
    FaultReportLog* m_log;
};

// A result a fake client hands back when the test decides: a value or an error.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    static Outcome success(T v) { return Outcome{std::move(v), nullptr}; }
    template <class E>
    static Outcome failure(E e)
    {
        return Outcome{std::nullopt, std::make_exception_ptr(std::move(e))};
    }
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};
struct Done {};

// Every backend call the view model makes, parked until the test answers it.
// Clients are made per operation; the calls of all of them land here.
struct FakeBackend {
    struct LoginCall {
        QString email;
        QString password;
        std::optional<QString> turnstileToken;
        Deferred<Outcome<AuthSession>> result;
    };
    struct RegisterCall {
        QString email;
        QString password;
        bool acceptedTerms = false;
        QString challengeID;
        QString verificationCode;
        Deferred<Outcome<AuthSession>> result;
    };
    struct CodeCall {
        QString email;
        VerificationPurpose purpose = VerificationPurpose::register_;
        Deferred<Outcome<VerificationChallenge>> result;
    };
    struct ResetCall {
        QString email;
        QString newPassword;
        QString challengeID;
        QString verificationCode;
        Deferred<Outcome<Done>> result;
    };
    struct StreamCall {
        AppApiClient::EventHandler onEvent;
        CancelToken cancel;
        Deferred<Outcome<Done>> result;
        bool cancelled() const { return cancel.isCancelled(); }
    };

    std::vector<RemoteAuthenticationConfiguration> configurations;
    std::vector<Deferred<Outcome<RemoteAppConfig>>> publicConfigs;
    std::vector<Deferred<Outcome<RemoteAppBootstrap>>> bootstraps;
    std::vector<std::shared_ptr<StreamCall>> streams;
    std::vector<RemoteFeedbackRequest> feedback;
    std::vector<Deferred<Outcome<RemoteFeedbackSubmissionResponse>>> feedbackReplies;
    std::vector<Deferred<Outcome<std::optional<AuthSession>>>> restores;
    std::vector<LoginCall> logins;
    std::vector<RegisterCall> registrations;
    std::vector<CodeCall> codes;
    std::vector<ResetCall> resets;
    int signOuts = 0;

    // The latest unanswered call of a list.
    template <class T>
    static T& pending(std::vector<T>& calls)
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (!isAnswered(*it))
                return *it;
        throw std::logic_error("no pending call");
    }

private:
    template <class T>
    static bool isAnswered(const Deferred<T>& d) { return d.isResolved(); }
    template <class T>
    static bool isAnswered(const T& call) { return call.result.isResolved(); }
    template <class T>
    static bool isAnswered(const std::shared_ptr<T>& call) { return call->result.isResolved(); }
};

class FakeBackendClients final : public BackendClientFactory {
public:
    explicit FakeBackendClients(FakeBackend* backend) : m_backend(backend) {}
    std::unique_ptr<AuthenticationServicing> makeAuthenticationService(const RemoteAuthenticationConfiguration& configuration,
                                                                       std::shared_ptr<const AuthSessionStore>) override;
    std::unique_ptr<AppApiClient> makeAppService(const RemoteAuthenticationConfiguration& configuration,
                                                 std::shared_ptr<const AuthSessionStore>) override;

private:
    FakeBackend* m_backend;
};

struct FakeUrlOpener final : public UrlOpener {
    std::vector<QUrl> opened;
    void open(const QUrl& url) override { opened.push_back(url); }
};

struct FakeApplicationControl final : public ApplicationControl {
    int quits = 0;
    int relaunches = 0;
    // Why the relaunch helper fails to start; none: it starts.
    std::optional<QString> relaunchFailure;
    void quit() override { ++quits; }
    std::optional<QString> startRelaunchAfterExit() override
    {
        ++relaunches;
        return relaunchFailure;
    }
};

// Answers every folder question with `answer` and every save question with
// `saveAnswer`, recording the messages.
class FakeFolderChooser final : public FolderChooser {
public:
    std::optional<QString> answer;
    std::vector<QString> messages;
    std::optional<QString> saveAnswer;
    std::vector<std::pair<QString, QString>> saveQuestions;
    std::optional<QString> chooseFolder(const QString& message) override
    {
        messages.push_back(message);
        return answer;
    }
    std::optional<QString> chooseSaveFile(const QString& message, const QString& proposedName) override
    {
        saveQuestions.emplace_back(message, proposedName);
        return saveAnswer;
    }
};

struct FakeFileRevealer final : public FileRevealer {
    std::vector<QString> revealed;
    void reveal(const QString& path) override { revealed.push_back(path); }
};

struct FakeSettingsOpener final : public SettingsOpener {
    bool available = true;
    int opened = 0;
    bool openSoundSettings() override
    {
        ++opened;
        return available;
    }
};

struct FakeWindow final : public PrimaryWindow {
    int minimized = 0;
    int restored = 0;
    void minimize() override { ++minimized; }
    void restore() override { ++restored; }
};


// A reply a fake hands back when the test resolves it: a value or an error.
template <class T>
struct FakeReply {
    std::optional<T> value;
    std::exception_ptr error;

    static FakeReply success(T value) { return FakeReply{std::move(value), nullptr}; }
    template <class Error>
    static FakeReply failure(Error error)
    {
        return FakeReply{std::nullopt, std::make_exception_ptr(std::move(error))};
    }
    T take() const
    {
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
};

// Records every preparation; each parks on a Deferred the test resolves.
class FakePreparation final : public SessionPreparation {
public:
    struct Call {
        SessionPreparationInput input;
        CancelToken cancel;
    };
    std::vector<Call> calls;
    std::vector<Deferred<FakeReply<SessionPreparationResult>>> replies;

    QCoro::Task<SessionPreparationResult> prepare(SessionPreparationInput input, CancelToken cancel) override
    {
        calls.push_back({std::move(input), cancel});
        Deferred<FakeReply<SessionPreparationResult>> reply;
        replies.push_back(reply);
        co_return (co_await reply).take();
    }
};

// One answer stream of a FakeLLMProvider, driven by the test: every event it
// sends is awaited through the caller's handler; finish() returns, fail()
// throws. Steps sent while the stream is busy wait their turn.
class FakeAnswerStream {
public:
    using Step = std::variant<LLMAnswerStreamEvent, std::monostate, std::exception_ptr>;

    LLMQuestionRequest request;
    std::optional<CancelToken> cancel;
    bool ended = false;

    void send(LLMAnswerStreamEvent event) { push(std::move(event)); }
    void finish() { push(std::monostate{}); }
    template <class Error>
    void fail(Error error) { push(std::make_exception_ptr(std::move(error))); }

    // The next step, waiting for the test when none is queued.
    QCoro::Task<Step> next()
    {
        if (!m_queued.empty()) {
            Step step = std::move(m_queued.front());
            m_queued.pop_front();
            co_return step;
        }
        Deferred<Step> waiting;
        m_waiting = waiting;
        co_return co_await waiting;
    }

private:
    void push(Step step)
    {
        if (m_waiting && m_waiting->isWaiting()) {
            Deferred<Step> waiting = *std::exchange(m_waiting, std::nullopt);
            waiting.resolve(std::move(step));
        } else {
            m_queued.push_back(std::move(step));
        }
    }

    std::deque<Step> m_queued;
    std::optional<Deferred<Step>> m_waiting;
};

// An answer-service client that records every call and parks it until the
// test answers. cancelRequest() only counts: a test that wants the stream to
// end as cancelled fails it with TransportError(cancelled), as the real
// client does at once.
class FakeLLMProvider final : public LLMProvider {
public:
    // What the view model built this client with.
    QString baseURL;
    RemoteAuthenticationConfiguration configuration;

    std::vector<LLMPreparationRequest> preparations;
    std::vector<Deferred<FakeReply<PreparedSessionContext>>> preparationReplies;
    std::vector<LLMLectureSummaryRequest> summaries;
    std::vector<Deferred<FakeReply<LectureSummaryResult>>> summaryReplies;
    std::vector<std::shared_ptr<FakeAnswerStream>> streams;
    int cancelRequests = 0;

    LLMProviderKind kind() const override { return LLMProviderKind::deepSeek; }
    FastModelPreset model() const override { return FastModelPreset::deepseekChat; }

    QCoro::Task<PreparedSessionContext> prepareSession(LLMPreparationRequest request,
                                                       std::optional<CancelToken> = std::nullopt) override
    {
        preparations.push_back(std::move(request));
        Deferred<FakeReply<PreparedSessionContext>> reply;
        preparationReplies.push_back(reply);
        co_return (co_await reply).take();
    }
    QCoro::Task<LectureSummaryResult> generateLectureSummary(LLMLectureSummaryRequest request,
                                                             std::optional<CancelToken> = std::nullopt) override
    {
        summaries.push_back(std::move(request));
        Deferred<FakeReply<LectureSummaryResult>> reply;
        summaryReplies.push_back(reply);
        co_return (co_await reply).take();
    }
    QCoro::Task<> streamAnswer(LLMQuestionRequest request, EventHandler onEvent,
                               std::optional<CancelToken> cancel = std::nullopt) override
    {
        auto stream = std::make_shared<FakeAnswerStream>();
        stream->request = std::move(request);
        stream->cancel = cancel;
        streams.push_back(stream);
        for (;;) {
            const FakeAnswerStream::Step step = co_await stream->next();
            if (const auto* event = std::get_if<LLMAnswerStreamEvent>(&step)) {
                co_await onEvent(*event);
                continue;
            }
            stream->ended = true;
            if (const auto* error = std::get_if<std::exception_ptr>(&step))
                std::rethrow_exception(*error);
            co_return;
        }
    }
    QCoro::Task<QString> sendQuestion(LLMQuestionRequest request, std::optional<CancelToken> cancel = std::nullopt) override
    {
        auto text = std::make_shared<QString>();
        // Named: GCC 12 destroys a lambda temporary of a co_await twice.
        EventHandler collect = [text](LLMAnswerStreamEvent event) -> QCoro::Task<> {
            if (event.kind == LLMAnswerStreamEvent::Kind::delta)
                *text += event.text;
            else if (event.kind == LLMAnswerStreamEvent::Kind::completed)
                *text = event.text;
            co_return;
        };
        co_await streamAnswer(std::move(request), std::move(collect), cancel);
        co_return TextUtils::trimmed(*text);
    }
    void cancelRequest() override { ++cancelRequests; }
};

// The picker answers with `nextPick` (or throws `pickError`); every import
// parks on a Deferred the test resolves with documents or an error.
class FakeDocumentImport final : public DocumentImport {
public:
    struct Pick {
        AppMode mode;
        int existingCount;
        std::optional<QString> message;
        std::optional<bool> allowsMultipleSelection;
        std::optional<int> limit;
    };
    struct Import {
        std::vector<QString> paths;
        AppMode mode;
        std::optional<InterviewDocumentRole> role;
        CancelToken cancel;
    };

    std::vector<QString> nextPick;
    std::optional<DocumentImportError> pickError;
    std::vector<Pick> picks;
    std::vector<Import> imports;
    std::vector<Deferred<FakeReply<std::vector<UploadedDocument>>>> replies;

    std::vector<QString> pickDocumentURLs(AppMode mode, int existingCount, std::optional<QString> message,
                                          std::optional<bool> allowsMultipleSelection, std::optional<int> limit) override
    {
        picks.push_back({mode, existingCount, std::move(message), allowsMultipleSelection, limit});
        if (pickError)
            throw *pickError;
        return nextPick;
    }
    QCoro::Task<std::vector<UploadedDocument>> importDocuments(std::vector<QString> paths, AppMode mode,
                                                               std::optional<InterviewDocumentRole> role,
                                                               CancelToken cancel) override
    {
        imports.push_back({std::move(paths), mode, role, std::move(cancel)});
        Deferred<FakeReply<std::vector<UploadedDocument>>> reply;
        replies.push_back(reply);
        co_return (co_await reply).take();
    }
};

// Permission audits used by the tests.
PermissionAudit grantedAudit();
PermissionAudit auditWithout(PermissionKind kind);

// An engine that translates every installed pair at once (on the receiver's
// next turn) by quoting the text; preparation answers unless told not to.
class FakeTranslationEngine final : public TranslationEngine {
public:
    std::vector<QString> translated;
    int preparations = 0;
    bool answersPreparation = true;
    // What installs every pair.
    QStringList packages;

    QStringList supportedLanguages() const override
    {
        return {QStringLiteral("fr"), QStringLiteral("zh"), QStringLiteral("en")};
    }
    TranslationPairStatus status(const QString&, const QString&) const override { return TranslationPairStatus::installed; }
    QStringList packagesFor(const QString&, const QString&) const override { return packages; }
    void translate(const QString&, const QString&, const QString& text, QObject* receiver, Completion completion,
                   TranslationChannel) override
    {
        translated.push_back(text);
        QMetaObject::invokeMethod(receiver, [completion, text] {
            completion(TranslationOutcome::success(QStringLiteral("«") + text + QStringLiteral("»")));
        }, Qt::QueuedConnection);
    }
    void prepare(const QString&, const QString&, QObject* receiver, Completion completion) override
    {
        ++preparations;
        if (!answersPreparation)
            return;
        QMetaObject::invokeMethod(receiver, [completion] { completion(TranslationOutcome::success(QString())); },
                                  Qt::QueuedConnection);
    }
    void onStatusesChanged(QObject*, std::function<void()> handler) override { statusesChanged.push_back(handler); }
    std::vector<std::function<void()>> statusesChanged;
    // "en>es" for each warm-up asked for.
    void warmUp(const QString& source, const QString& target, TranslationChannel) override
    {
        warmUps.push_back(source + QLatin1Char('>') + target);
    }
    std::vector<QString> warmUps;
};

// Tags the words in `verbs` (compared as written) as verbs, every other word
// as something else, and gives the words in `lemmas` theirs; punctuation-only
// words are left out. While not warm, no word is a verb nor has a lemma.
class FakeLexicalTagger final : public LexicalTagger {
public:
    std::vector<LexicalWord> tagWords(const QString& text) override
    {
        asked.push_back(text);
        std::vector<LexicalWord> words;
        for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            while (!word.isEmpty() && word.back().isPunct())
                word.chop(1);
            if (!word.isEmpty())
                words.push_back(LexicalWord{word, warm && verbs.contains(word), warm ? lemmas.value(word) : QString()});
        }
        return words;
    }
    bool isWarm() const override { return warm; }
    void warmUp() override { ++warmUps; }
    void whenWarm(QObject* context, std::function<void()> callback) override
    {
        waiters.emplace_back(QPointer<QObject>(context), std::move(callback));
    }
    // The start-up ends: the waiting callers hear of it.
    void becomeWarm()
    {
        warm = true;
        for (auto& [context, callback] : std::exchange(waiters, {}))
            if (context)
                callback();
    }
    QSet<QString> verbs;
    QHash<QString, QString> lemmas;
    std::vector<QString> asked;
    bool warm = true;
    int warmUps = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters;
};

// Answers every text with the hypotheses set for it, else with `fallback`;
// records what it was asked.
class FakeLanguageRecognizer final : public LanguageRecognizer {
public:
    std::vector<LanguageHypothesis> languageHypotheses(const QString& text, int maximum) override
    {
        asked.push_back(text);
        maximums.push_back(maximum);
        return byText.contains(text) ? byText.value(text) : fallback;
    }
    QHash<QString, std::vector<LanguageHypothesis>> byText;
    std::vector<LanguageHypothesis> fallback;
    std::vector<QString> asked;
    std::vector<int> maximums;
};

// The fakes fakeServices() installs, reachable after the bundle has moved.
struct FakeRoles {
    FakeSpeechRecognition* speech = nullptr;
    FakeOverlay* overlay = nullptr;
    FakeCatalogLoader* catalogLoader = nullptr;
    FakeAvailabilityChecker* checker = nullptr;
    FakeUrlOpener* urlOpener = nullptr;
    FakeApplicationControl* applicationControl = nullptr;
    // Shared with the view model's services: it outlives the view model.
    std::shared_ptr<AppLifecycleEvents> lifecycle;
    RegisteredWindowControl* windows = nullptr;
};

// The local stores under `paths` with a fake in every desktop and speech
// role, and backend clients that park their calls on `backend`.
Services fakeServices(const AppPaths& paths, std::shared_ptr<Scheduler> scheduler, FakeBackend& backend,
                      FakeRoles* roles = nullptr);
