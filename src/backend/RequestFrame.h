#pragma once

#include "core/HttpTransport.h"
#include "models/Authentication.h"
#include "models/RemoteAuthenticationConfiguration.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// What both backend clients share: base URL, request URL, client headers,
// the server's error text and the judgement of a response. The two clients
// differ only where `FrameClient` says so.
namespace RequestFrame {

enum class FrameClient { app, authentication };

// The configured base URL trimmed and parsed; none when empty, unparsable or
// not absolute.
std::optional<QUrl> normalizedBaseURL(const QString& baseURL);

// Base URL plus the operation's path (a literal beginning with "/"), exactly
// one "/" between them. Throws AuthenticationError::invalidBaseURL.
QUrl requestURL(const RemoteAuthenticationConfiguration& configuration, const QString& path);
QUrl requestURL(const QString& baseURL, const QString& path);

// "X-Quillorbit-Platform" and "-Install-ID" always; "-Version" and "-Build"
// trimmed, only when present and not blank.
void applyClientHeaders(HttpRequest& request, const RemoteAuthenticationConfiguration& configuration);

// The trimmed "detail" text of a JSON object body, else the whole body
// trimmed (valid UTF-8 only), else none.
std::optional<QString> errorDetail(const QByteArray& body);

// The error a non-success status stands for.
AuthenticationError errorForStatus(int status, const std::optional<QString>& text, FrameClient client,
                                   bool isAuthenticatedRequest);

// Throws invalidResponse for a reply that is not HTTP, the mapped error for a
// status outside 200..299; returns for a success without looking at the body.
void validateResponse(const HttpResponse& response, FrameClient client, bool isAuthenticatedRequest);

// Error bodies of a stream are read at most this far.
inline constexpr qsizetype kStreamErrorBodyMaxBytes = 64 * 1024;

// The error text of a stream answered with a non-success status: its body
// (up to the cap, the rest left unread) with line breaks dropped, trimmed.
// Empty when there is none.
QCoro::Task<QString> streamErrorText(HttpStream& stream);

} // namespace RequestFrame

class AuthSessionStore;

// The fields every client holds, shared with the operations it starts so a
// client object may be dropped while they run.
struct ClientContext {
    RemoteAuthenticationConfiguration configuration;
    std::shared_ptr<const AuthSessionStore> sessionStore;
    std::shared_ptr<HttpTransport> session;
    Scheduler* scheduler = nullptr;
};

// The stored signed-in session; AuthenticationError::missingStoredSession when none.
AuthSession loadStoredSession(const ClientContext& context);
