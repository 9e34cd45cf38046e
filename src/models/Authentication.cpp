/*
 * Converts the account, session and verification records to and from JSON, and builds the error
 * that carries a failure's kind and text. A session nests its account, so reading or writing one
 * also converts the other.
 */
#include "models/Authentication.h"

#include "core/Json.h"

AuthenticatedAccount AuthenticatedAccount::fromJson(const JsonReader& r)
{
    // The braces fill the members in declaration order and evaluate left to right, so id is read
    // before email. Only displayName may be absent.
    return AuthenticatedAccount{r.required<QString>("id"), r.required<QString>("email"),
                                r.optional<QString>("displayName")};
}

void AuthenticatedAccount::toJson(JsonWriter& w) const
{
    w.put("id", id).put("email", email).put("displayName", displayName);
}

AuthSession AuthSession::fromJson(const JsonReader& r)
{
    return AuthSession{r.required<QString>("accessToken"), r.required<QString>("refreshToken"),
                       r.required<AuthenticatedAccount>("account")};
}

void AuthSession::toJson(JsonWriter& w) const
{
    w.put("accessToken", accessToken).put("refreshToken", refreshToken).put("account", account);
}

VerificationChallenge VerificationChallenge::fromJson(const JsonReader& r)
{
    return VerificationChallenge{r.required<QString>("challengeID"), r.required<QString>("expiresAt"),
                                 r.required<qint64>("resendAfterSeconds")};
}

void VerificationChallenge::toJson(JsonWriter& w) const
{
    w.put("challengeID", challengeID).put("expiresAt", expiresAt).put("resendAfterSeconds", resendAfterSeconds);
}

// Keeps the message for requestFailed alone; with other kinds it is dropped, and message() returns
// an empty string.
AuthenticationError::AuthenticationError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(kind == Kind::requestFailed ? std::move(message) : QString())
{
    // Runs after both members are set, because description() reads them. The UTF-8 bytes are
    // stored in the object so that the pointer from what() stays valid as long as the error does.
    m_what = description().toUtf8();
}

QString AuthenticationError::description() const
{
    switch (m_kind) {
    // The one text with a variable part: a message of "timeout" is appended to the fixed prefix.
    case Kind::requestFailed: return QStringLiteral("认证请求失败：") + m_message;
    case Kind::invalidBaseURL: return QStringLiteral("服务端地址无效");
    case Kind::missingStoredSession: return QStringLiteral("当前没有可恢复的登录会话");
    case Kind::invalidResponse: return QStringLiteral("服务端返回了无法识别的响应");
    case Kind::unauthorized: return QStringLiteral("登录状态已失效，请重新登录");
    case Kind::sessionReplaced: return QStringLiteral("当前账号已在另一台设备登录，请重新登录");
    case Kind::sessionRevoked: return QStringLiteral("当前登录会话已失效，请重新登录");
    }
    return {};
}

// A missing stored session gives false, as do failed requests and unreadable responses, so those
// do not call for dropping a session.
bool AuthenticationError::requiresStoredSessionReset() const
{
    return m_kind == Kind::unauthorized || m_kind == Kind::sessionReplaced || m_kind == Kind::sessionRevoked;
}
