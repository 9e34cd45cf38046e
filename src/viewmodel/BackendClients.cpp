/*
 * Builds a new backend client on each factory call and puts the app service behind the
 * AppApiClient interface. Both make functions hand the configuration, the shared session store and
 * the factory's one scheduler to the object they create, which the caller then owns. The app
 * client is a thin shell that passes its calls to the service it holds.
 */
#include "viewmodel/BackendClients.h"

#include "backend/RemoteAppService.h"
#include "backend/RemoteAuthenticationService.h"
#include "core/Scheduler.h"

namespace {
class RemoteAppApiClient final : public AppApiClient {
public:
    RemoteAppApiClient(const RemoteAuthenticationConfiguration& configuration,
                       std::shared_ptr<const AuthSessionStore> sessionStore, Scheduler& scheduler)
        : m_service(configuration, std::move(sessionStore), scheduler)
    {
    }
    QCoro::Task<RemoteAppConfig> fetchPublicConfig() override { return m_service.fetchPublicConfig(); }
    QCoro::Task<RemoteAppBootstrap> fetchBootstrap() override { return m_service.fetchBootstrap(); }
    QCoro::Task<RemoteFeedbackSubmissionResponse> submitFeedback(RemoteFeedbackRequest request) override
    {
        return m_service.submitFeedback(std::move(request));
    }
    QCoro::Task<> streamEvents(EventHandler onEvent, CancelToken cancel) override
    {
        // Not a coroutine: the service's own task is handed on, so its errors reach the awaiting
        // caller directly.
        return m_service.streamEvents(std::move(onEvent), std::move(cancel));
    }

private:
    RemoteAppService m_service;
};
} // namespace

RemoteBackendClients::RemoteBackendClients(std::shared_ptr<Scheduler> scheduler)
    : m_scheduler(std::move(scheduler))
{
}

std::unique_ptr<AuthenticationServicing>
RemoteBackendClients::makeAuthenticationService(const RemoteAuthenticationConfiguration& configuration,
                                                std::shared_ptr<const AuthSessionStore> sessionStore)
{
    // Passed as a plain reference, which gives the client no share in owning the scheduler;
    // m_scheduler must not be null here.
    return std::make_unique<RemoteAuthenticationService>(configuration, std::move(sessionStore), *m_scheduler);
}

std::unique_ptr<AppApiClient> RemoteBackendClients::makeAppService(const RemoteAuthenticationConfiguration& configuration,
                                                                   std::shared_ptr<const AuthSessionStore> sessionStore)
{
    return std::make_unique<RemoteAppApiClient>(configuration, std::move(sessionStore), *m_scheduler);
}
