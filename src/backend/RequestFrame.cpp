/*
 * Builds backend request URLs and client headers, and turns replies that are not a success into
 * AuthenticationError values. A buffered reply passes through validateResponse, which hands the
 * text found by errorDetail to errorForStatus; streamErrorText collects the text of a streamed
 * reply instead. The functions keep no state between calls, and errors are thrown except where an
 * optional return marks an absent value.
 */
#include "backend/RequestFrame.h"

#include "core/TextUtils.h"
#include "storage/AuthSessionStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace RequestFrame {

std::optional<QUrl> normalizedBaseURL(const QString& baseURL)
{
    const QString text = TextUtils::trimmed(baseURL);
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    // A host typed without a scheme, such as "example.com", parses as a relative URL and is
    // rejected here.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl requestURL(const RemoteAuthenticationConfiguration& configuration, const QString& path)
{
    return requestURL(configuration.baseURL, path);
}

QUrl requestURL(const QString& baseURL, const QString& path)
{
    auto base = normalizedBaseURL(baseURL);
    if (!base)
        throw AuthenticationError::invalidBaseURL();
    // Taken in encoded form so that escapes in the base path survive; TolerantMode below reads
    // them back as escapes. A base path "/api/" and a path "/v1/x" give "/api/v1/x".
    QString joined = base->path(QUrl::FullyEncoded);
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    joined += QLatin1Char('/') + tail;
    QUrl url = *base;
    url.setPath(joined, QUrl::TolerantMode);
    if (!url.isValid())
        throw AuthenticationError::invalidBaseURL();
    return url;
}

void applyClientHeaders(HttpRequest& request, const RemoteAuthenticationConfiguration& configuration)
{
    request.setHeader("X-Quillorbit-Platform", configuration.platform.toUtf8());
    request.setHeader("X-Quillorbit-Install-ID", configuration.installID.toUtf8());
    if (configuration.appVersion) {
        const QString version = TextUtils::trimmed(*configuration.appVersion);
        if (!version.isEmpty())
            request.setHeader("X-Quillorbit-Version", version.toUtf8());
    }
    if (configuration.appBuild) {
        const QString build = TextUtils::trimmed(*configuration.appBuild);
        if (!build.isEmpty())
            request.setHeader("X-Quillorbit-Build", build.toUtf8());
    }
}

std::optional<QString> errorDetail(const QByteArray& body)
{
    if (body.isEmpty())
        return std::nullopt;
    // A body that does not parse gives a null document, so isObject() is false and the plain-text
    // path below takes over. An object without a usable "detail" string goes the same way and is
    // returned as raw JSON text.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue detail = document.object().value(QLatin1String("detail"));
        if (detail.isString()) {
            const QString text = TextUtils::trimmed(detail.toString());
            if (!text.isEmpty())
                return text;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode() converts only when its result is assigned to a QString, so hasError() means
    // something only after this line.
    const QString decoded = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const QString text = TextUtils::trimmed(decoded);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

AuthenticationError errorForStatus(int status, const std::optional<QString>& text, FrameClient client,
                                   bool isAuthenticatedRequest)
{
    if (status == 401) {
        // Without a session to lose, a 401 is a failed sign-in and keeps the server's wording.
        if (client == FrameClient::authentication && !isAuthenticatedRequest)
            return AuthenticationError::requestFailed(text.value_or(QStringLiteral("认证失败")));
        // The session cases below match the server's sentences exactly; a changed wording falls
        // through to unauthorized().
        const QString detail = text.value_or(QString());
        if (detail == QStringLiteral("登录状态已被新的设备会话替换"))
            return AuthenticationError::sessionReplaced();
        if (detail == QStringLiteral("refresh token 已失效"))
            return AuthenticationError::sessionRevoked();
        if (client == FrameClient::app
            && (detail == QStringLiteral("当前设备会话已失效") || detail == QStringLiteral("当前设备会话版本已失效")))
            return AuthenticationError::sessionRevoked();
        return AuthenticationError::unauthorized();
    }
    // Without text, status 503 reads "HTTP 503".
    return AuthenticationError::requestFailed(text.value_or(QStringLiteral("HTTP ") + QString::number(status)));
}

void validateResponse(const HttpResponse& response, FrameClient client, bool isAuthenticatedRequest)
{
    if (!response.isHttp())
        throw AuthenticationError::invalidResponse();
    if (response.isSuccess())
        return;
    throw errorForStatus(*response.status, errorDetail(response.body), client, isAuthenticatedRequest);
}

QCoro::Task<QString> streamErrorText(HttpStream& stream)
{
    QByteArray body;
    // Reading on at exactly the cap tells a body that just fits from a longer one, and guarantees
    // that at(cut) below exists.
    while (body.size() <= kStreamErrorBodyMaxBytes) {
        const std::optional<QByteArray> chunk = co_await stream.read();
        if (!chunk)
            break;
        body += *chunk;
    }
    if (body.size() > kStreamErrorBodyMaxBytes) {
        qsizetype cut = kStreamErrorBodyMaxBytes;
        // A three-byte character starting at byte 65535 has a continuation byte at 65536, so the
        // cut moves back to 65535 and drops the character whole.
        while (cut > 0 && (quint8(body.at(cut)) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        body.truncate(cut);
    }
    body.replace('\r', QByteArray()).replace('\n', QByteArray());
    co_return TextUtils::trimmed(QString::fromUtf8(body));
}

} // namespace RequestFrame

AuthSession loadStoredSession(const ClientContext& context)
{
    std::optional<AuthSession> session = context.sessionStore->load();
    if (!session)
        throw AuthenticationError::missingStoredSession();
    return *session;
}
