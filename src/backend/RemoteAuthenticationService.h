#pragma once

#include "backend/AuthenticationServicing.h"
#include "core/HttpTransport.h"
#include "models/RemoteAuthenticationConfiguration.h"

#include <memory>

class AuthSessionStore;
struct ClientContext;

// Client of the backend's authentication endpoints, and the only writer of
// the session the backend issues. Cheap: built for one use, holds nothing
// between calls; an operation keeps running when the object is dropped.
// Main thread.
//
// Ordering on the shared store: restores of one store are single-flight (a
// second caller awaits the running one), a restore saves or clears only
// while the store still holds the tokens it started from, and sign-out
// clears the store before it sends the logout.
class RemoteAuthenticationService final : public AuthenticationServicing {
public:
    // Without `session` the client makes its own (makeSession()); with one it
    // uses it as it is, time-outs included.
    RemoteAuthenticationService(RemoteAuthenticationConfiguration configuration,
                                std::shared_ptr<const AuthSessionStore> sessionStore, Scheduler& scheduler,
                                std::shared_ptr<HttpTransport> session = nullptr);
    // With the application's one store, which outlives every operation.
    RemoteAuthenticationService(RemoteAuthenticationConfiguration configuration, const AuthSessionStore& sessionStore,
                                Scheduler& scheduler, std::shared_ptr<HttpTransport> session = nullptr);
    ~RemoteAuthenticationService() override;

    // 15 s without data, 20 s for the whole transfer.
    static std::shared_ptr<HttpTransport> makeSession(Scheduler& scheduler);

    QCoro::Task<VerificationChallenge> sendVerificationCode(QString email, VerificationPurpose purpose,
                                                            std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<AuthSession> register_(QString email, QString password, bool acceptedTerms, QString challengeID,
                                       QString verificationCode, std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<AuthSession> login(QString email, QString password, std::optional<QString> turnstileToken,
                                   std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<> resetPassword(QString email, QString newPassword, QString challengeID, QString verificationCode,
                                std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<std::optional<AuthSession>> restoreSession(std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<> signOut(std::optional<CancelToken> cancel = std::nullopt) override;

private:
    std::shared_ptr<const ClientContext> m_context;
};

// For a client whose access token the backend refused: restores the stored
// session through that client's configuration, store and transport, and
// returns it when it carries another token. Fails with missingStoredSession
// when nothing is stored, with unauthorized when the same token comes back;
// the restore's own failures pass through.
QCoro::Task<AuthSession> renewRefusedSession(std::shared_ptr<const ClientContext> context, QString refusedAccessToken,
                                             std::optional<CancelToken> cancel = std::nullopt);
