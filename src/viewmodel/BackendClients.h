#pragma once

#include "backend/RemoteAppRecords.h"
#include "core/Cancellation.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class AuthSessionStore;
class AuthenticationServicing;
class Scheduler;
struct RemoteAuthenticationConfiguration;

// What the account flows use of the app API: the public configuration (the
// backend check), the signed-in bootstrap and the account event stream.
// Errors as RemoteAppService throws them.
class AppApiClient {
public:
    using EventHandler = std::function<QCoro::Task<>(RemoteAppEventEnvelope)>;

    virtual ~AppApiClient() = default;
    virtual QCoro::Task<RemoteAppConfig> fetchPublicConfig() = 0;
    virtual QCoro::Task<RemoteAppBootstrap> fetchBootstrap() = 0;
    virtual QCoro::Task<RemoteFeedbackSubmissionResponse> submitFeedback(RemoteFeedbackRequest request) = 0;
    // Returns when the backend ends the stream; cancelling `cancel` ends it
    // with TransportError(cancelled).
    virtual QCoro::Task<> streamEvents(EventHandler onEvent, CancelToken cancel) = 0;
};

// Builds the backend clients of the account flows. The view model asks for
// a new client for every operation, with the configuration of that moment
// and its one session store; a client is never kept between operations.
class BackendClientFactory {
public:
    virtual ~BackendClientFactory() = default;
    virtual std::unique_ptr<AuthenticationServicing>
    makeAuthenticationService(const RemoteAuthenticationConfiguration& configuration,
                              std::shared_ptr<const AuthSessionStore> sessionStore) = 0;
    virtual std::unique_ptr<AppApiClient> makeAppService(const RemoteAuthenticationConfiguration& configuration,
                                                         std::shared_ptr<const AuthSessionStore> sessionStore) = 0;
};

// The real clients, each with its own transport on the process's one network
// access manager and time-outs on `scheduler`.
class RemoteBackendClients final : public BackendClientFactory {
public:
    explicit RemoteBackendClients(std::shared_ptr<Scheduler> scheduler);
    std::unique_ptr<AuthenticationServicing>
    makeAuthenticationService(const RemoteAuthenticationConfiguration& configuration,
                              std::shared_ptr<const AuthSessionStore> sessionStore) override;
    std::unique_ptr<AppApiClient> makeAppService(const RemoteAuthenticationConfiguration& configuration,
                                                 std::shared_ptr<const AuthSessionStore> sessionStore) override;

private:
    std::shared_ptr<Scheduler> m_scheduler;
};
