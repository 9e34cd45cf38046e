/*
 * Assembles a service bundle in which the desktop, speech and backend roles are fakes that a test
 * can inspect and steer. The backend clients hold no state of their own: each call is recorded in
 * the shared FakeBackend and then waits on a Deferred, whose Outcome becomes the return value or
 * the thrown error. Copies of a Deferred share one state, so the copy in the backend's list
 * resumes the coroutine awaiting its twin. The FakeBackend is held by raw pointer and must outlive
 * the clients and their factory.
 */
#include "ViewModelFakes.h"

#include "core/HttpTransport.h"
#include "viewmodel/AppLifecycleEvents.h"
#include "viewmodel/Services.h"

// Five languages make 20 directed pairs. Blocking is directed too: "en>zh" takes away English to
// Chinese and leaves Chinese to English. No pair is listed as needing a download, so each offered
// pair also counts as installed.
std::shared_ptr<const LanguageCatalog> standardTestCatalog(QSet<QString> blockedPairs)
{
    return std::make_shared<ListLanguageCatalog>(
        std::vector<SupportedTranslationLanguage>{
            SupportedTranslationLanguage::french(), SupportedTranslationLanguage::simplifiedChinese(),
            SupportedTranslationLanguage::english(), SupportedTranslationLanguage::german(),
            SupportedTranslationLanguage::spanish()},
        std::move(blockedPairs));
}

// The baseline that auditWithout() starts from: all three permissions granted, and no speech model
// left to install.
PermissionAudit grantedAudit()
{
    PermissionAudit audit;
    audit.speechRecognitionGranted = true;
    audit.microphoneGranted = true;
    audit.screenCaptureGranted = true;
    audit.onDeviceAvailable = true;
    audit.localSpeechBackend = LocalSpeechBackend::sfSpeechRecognizer;
    audit.speechAssetState = SpeechModelAssetState::notRequired;
    audit.speechCapabilityMessage = QStringLiteral("本地识别可用");
    return audit;
}

// Withdraws one grant and keeps the rest of the audit. For the microphone, speech recognition and
// screen capture stay granted and the on-device backend stays available.
PermissionAudit auditWithout(PermissionKind kind)
{
    PermissionAudit audit = grantedAudit();
    switch (kind) {
    case PermissionKind::speechRecognition:
        audit.speechRecognitionGranted = false;
        break;
    case PermissionKind::microphone:
        audit.microphoneGranted = false;
        break;
    case PermissionKind::screenCapture:
        audit.screenCaptureGranted = false;
        break;
    }
    return audit;
}

namespace {
// Ignores the cancel tokens it is given, so cancelling does not end a parked call here; it waits
// for the test's answer or for the end of the test.
class FakeAuthenticationClient final : public AuthenticationServicing {
public:
    explicit FakeAuthenticationClient(FakeBackend* backend) : m_backend(backend) {}

    QCoro::Task<VerificationChallenge> sendVerificationCode(QString email, VerificationPurpose purpose,
                                                            std::optional<CancelToken>) override
    {
        FakeBackend* backend = m_backend;
        backend->codes.push_back({email, purpose, {}});
        // Copied out of the list before waiting: a later call may grow the vector and move its
        // elements, which would leave a reference dangling across the suspension.
        auto result = backend->codes.back().result;
        co_return (co_await result).take();
    }
    QCoro::Task<AuthSession> register_(QString email, QString password, bool acceptedTerms, QString challengeID,
                                       QString verificationCode, std::optional<CancelToken>) override
    {
        FakeBackend* backend = m_backend;
        backend->registrations.push_back({email, password, acceptedTerms, challengeID, verificationCode, {}});
        auto result = backend->registrations.back().result;
        co_return (co_await result).take();
    }
    QCoro::Task<AuthSession> login(QString email, QString password, std::optional<QString> turnstileToken,
                                   std::optional<CancelToken>) override
    {
        FakeBackend* backend = m_backend;
        // The token is kept as an optional, so a test can tell a login without a token from one
        // with an empty token.
        backend->logins.push_back({email, password, turnstileToken, {}});
        auto result = backend->logins.back().result;
        co_return (co_await result).take();
    }
    QCoro::Task<> resetPassword(QString email, QString newPassword, QString challengeID, QString verificationCode,
                                std::optional<CancelToken>) override
    {
        FakeBackend* backend = m_backend;
        backend->resets.push_back({email, newPassword, challengeID, verificationCode, {}});
        // The Done value carries nothing; take() is still needed, because it rethrows the error a
        // test answered with.
        auto result = backend->resets.back().result;
        (co_await result).take();
    }
    QCoro::Task<std::optional<AuthSession>> restoreSession(std::optional<CancelToken>) override
    {
        // One state, two holders: the list gets a copy for the test to resolve, while this frame
        // awaits the original.
        Deferred<Outcome<std::optional<AuthSession>>> result;
        m_backend->restores.push_back(result);
        co_return (co_await result).take();
    }
    QCoro::Task<> signOut(std::optional<CancelToken>) override
    {
        // Sign-out is only counted and finishes at once, so there is nothing for a test to answer.
        ++m_backend->signOuts;
        co_return;
    }

private:
    FakeBackend* m_backend;
};

class FakeAppClient final : public AppApiClient {
public:
    explicit FakeAppClient(FakeBackend* backend) : m_backend(backend) {}

    QCoro::Task<RemoteAppConfig> fetchPublicConfig() override
    {
        Deferred<Outcome<RemoteAppConfig>> result;
        m_backend->publicConfigs.push_back(result);
        co_return (co_await result).take();
    }
    QCoro::Task<RemoteAppBootstrap> fetchBootstrap() override
    {
        Deferred<Outcome<RemoteAppBootstrap>> result;
        m_backend->bootstraps.push_back(result);
        co_return (co_await result).take();
    }
    QCoro::Task<RemoteFeedbackSubmissionResponse> submitFeedback(RemoteFeedbackRequest request) override
    {
        // The request and its reply go into two lists at the same index, so feedback[0] is
        // answered through feedbackReplies[0].
        m_backend->feedback.push_back(request);
        Deferred<Outcome<RemoteFeedbackSubmissionResponse>> result;
        m_backend->feedbackReplies.push_back(result);
        co_return (co_await result).take();
    }
    // Cancelling the token answers the call with a cancellation, as the real client does.
    QCoro::Task<> streamEvents(EventHandler onEvent, CancelToken cancel) override
    {
        // Shared between this frame and the backend's list, so a test can still send events or
        // read cancelled() through the call it holds.
        auto call = std::make_shared<FakeBackend::StreamCall>();
        call->onEvent = std::move(onEvent);
        call->cancel = cancel;
        m_backend->streams.push_back(call);
        auto result = call->result;
        // The callback holds the call weakly, so the subscription does not keep it alive; once the
        // call is gone, cancelling does nothing.
        std::weak_ptr<FakeBackend::StreamCall> weak = call;
        // The isResolved() check keeps the first outcome: cancelling after the test has ended the
        // stream changes nothing. Otherwise resolve() resumes this coroutine inside the cancel
        // callback, and take() throws the cancellation. If the cancellation comes before the wait
        // below, the co_await finds the value and does not suspend.
        const CancelToken::Subscription subscription = cancel.onCancel([weak] {
            if (auto live = weak.lock(); live && !live->result.isResolved())
                live->result.resolve(Outcome<Done>::failure(TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled"))));
        });
        (co_await result).take();
    }

private:
    FakeBackend* m_backend;
};
} // namespace

std::unique_ptr<AuthenticationServicing>
FakeBackendClients::makeAuthenticationService(const RemoteAuthenticationConfiguration& configuration,
                                              std::shared_ptr<const AuthSessionStore>)
{
    // Both factory methods append to this one list, so it shows the order in which clients of
    // either kind were made. The session store is ignored.
    m_backend->configurations.push_back(configuration);
    return std::make_unique<FakeAuthenticationClient>(m_backend);
}

std::unique_ptr<AppApiClient> FakeBackendClients::makeAppService(const RemoteAuthenticationConfiguration& configuration,
                                                                 std::shared_ptr<const AuthSessionStore>)
{
    m_backend->configurations.push_back(configuration);
    return std::make_unique<FakeAppClient>(m_backend);
}

Services fakeServices(const AppPaths& paths, std::shared_ptr<Scheduler> scheduler, FakeBackend& backend, FakeRoles* roles)
{
    // Starts from the local bundle, then replaces the roles below; whatever is not assigned here
    // stays as Services::local() made it.
    Services services = Services::local(paths, std::move(scheduler));
    auto speech = std::make_unique<FakeSpeechRecognition>();
    auto overlay = std::make_unique<FakeOverlay>();
    auto catalogLoader = std::make_unique<FakeCatalogLoader>();
    auto checker = std::make_unique<FakeAvailabilityChecker>();
    auto urlOpener = std::make_unique<FakeUrlOpener>();
    auto applicationControl = std::make_unique<FakeApplicationControl>();
    auto lifecycle = std::make_shared<AppLifecycleEvents>();
    auto windows = std::make_unique<RegisteredWindowControl>();
    // The raw pointers are taken before the moves below empty the unique_ptrs. Moving ownership
    // leaves the objects in place, so the pointers hold for as long as the services own the fakes.
    // The values follow the field order of FakeRoles, and a new field there needs its place here.
    if (roles)
        *roles = {speech.get(),    overlay.get(),            catalogLoader.get(), checker.get(),
                  urlOpener.get(), applicationControl.get(), lifecycle,           windows.get()};
    services.speechRecognizer = std::move(speech);
    services.overlayController = std::move(overlay);
    services.languageCatalogLoader = std::move(catalogLoader);
    services.translationAvailabilityChecker = std::move(checker);
    services.backendClients = std::make_unique<FakeBackendClients>(&backend);
    services.urlOpener = std::move(urlOpener);
    services.applicationControl = std::move(applicationControl);
    // Copied, not moved: roles may hold the other reference, which lets a test raise events after
    // the view model is gone.
    services.lifecycleEvents = lifecycle;
    services.windowControl = std::move(windows);
    return services;
}
