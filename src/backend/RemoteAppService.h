#pragma once

#include "core/HttpTransport.h"
#include "backend/RemoteAppRecords.h"
#include "models/RemoteAuthenticationConfiguration.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class AuthSessionStore;
struct ClientContext;

// The event stream's own refusal: its second opening was answered 401. Not an
// AuthenticationError and not a network failure; carries the server's text
// or "登录状态已失效，请重新登录".
class RemoteAppTransportError : public std::exception {
public:
    static RemoteAppTransportError unauthorized(QString text);
    bool isUnauthorized() const { return true; }
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    explicit RemoteAppTransportError(QString text);
    QString m_text;
    QByteArray m_what;
};

// Client of the app API: public configuration, signed-in bootstrap, feedback
// and the account event stream. Cheap: built for one use, holds nothing
// between calls; an operation keeps running when the object is dropped.
// Main thread. Errors: AuthenticationError from the frame, TransportError
// from the network, JsonError for an answer that does not decode.
class RemoteAppService {
public:
    // Without `session` the client makes its own (makeSession()).
    RemoteAppService(RemoteAuthenticationConfiguration configuration, std::shared_ptr<const AuthSessionStore> sessionStore,
                     Scheduler& scheduler, std::shared_ptr<HttpTransport> session = nullptr);
    // With the application's one store, which outlives every operation.
    RemoteAppService(RemoteAuthenticationConfiguration configuration, const AuthSessionStore& sessionStore,
                     Scheduler& scheduler, std::shared_ptr<HttpTransport> session = nullptr);
    ~RemoteAppService();

    // 60 s without data (also between two pieces of an open event stream); no
    // overall limit for the stream, 90 s for every request read whole.
    static std::shared_ptr<HttpTransport> makeSession(Scheduler& scheduler);

    // GET "/v1/app/public-config", unauthenticated: the backend check.
    QCoro::Task<RemoteAppConfig> fetchPublicConfig(std::optional<CancelToken> cancel = std::nullopt) const;
    // GET "/v1/app/bootstrap" with the stored access token; no refresh on 401.
    QCoro::Task<RemoteAppBootstrap> fetchBootstrap(std::optional<CancelToken> cancel = std::nullopt) const;
    // POST "/v1/client/feedback" with the stored access token.
    QCoro::Task<RemoteFeedbackSubmissionResponse> submitFeedback(RemoteFeedbackRequest request,
                                                                 std::optional<CancelToken> cancel = std::nullopt) const;

    // Follows GET "/v1/app/events" until the backend ends it. Opening refused
    // with 401 renews the stored session once and opens again. `onEvent` is
    // awaited for each event before the next line is read; cancelling the
    // token ends the call with TransportError(cancelled). Lines over 1 MiB
    // and events over 4 MiB end it with JsonError.
    using EventHandler = std::function<QCoro::Task<>(RemoteAppEventEnvelope)>;
    QCoro::Task<> streamEvents(EventHandler onEvent, std::optional<CancelToken> cancel = std::nullopt) const;

private:
    std::shared_ptr<const ClientContext> m_context;
};
