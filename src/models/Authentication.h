#pragma once

#include "models/EnumSupport.h"

#include <QObject>

#include <exception>
#include <optional>

class JsonReader;
class JsonWriter;

// Who is signed in.
struct AuthenticatedAccount {
    QString id;
    QString email;
    std::optional<QString> displayName;

    static AuthenticatedAccount fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const AuthenticatedAccount&, const AuthenticatedAccount&) = default;
};

// The signed-in session. The tokens are opaque: stored and sent back only.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    AuthenticatedAccount account;

    static AuthSession fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

// `register` is a keyword here, hence the trailing underscore.
enum class VerificationPurpose { register_, passwordReset };

template <>
struct JsonEnum<VerificationPurpose> {
    static constexpr std::pair<VerificationPurpose, std::string_view> values[] = {
        {VerificationPurpose::register_, "register"}, {VerificationPurpose::passwordReset, "password_reset"}};
};

// What the backend answers when it has sent a verification code.
struct VerificationChallenge {
    Q_GADGET
    Q_PROPERTY(QString challengeID MEMBER challengeID CONSTANT)
    Q_PROPERTY(QString expiresAt MEMBER expiresAt CONSTANT)
    Q_PROPERTY(qint64 resendAfterSeconds MEMBER resendAfterSeconds CONSTANT)

public:
    QString challengeID;
    // The server's text, not parsed.
    QString expiresAt;
    qint64 resendAfterSeconds = 0; // 64-bit like every integer of the wire

    static VerificationChallenge fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const VerificationChallenge&, const VerificationChallenge&) = default;
};

// The one error vocabulary of the backend clients and the sign-in flows.
class AuthenticationError : public std::exception {
public:
    enum class Kind {
        requestFailed,
        invalidBaseURL,
        missingStoredSession,
        invalidResponse,
        unauthorized,
        sessionReplaced,
        sessionRevoked,
    };

    explicit AuthenticationError(Kind kind, QString message = {});
    static AuthenticationError requestFailed(QString message) { return AuthenticationError(Kind::requestFailed, std::move(message)); }
    static AuthenticationError invalidBaseURL() { return AuthenticationError(Kind::invalidBaseURL); }
    static AuthenticationError missingStoredSession() { return AuthenticationError(Kind::missingStoredSession); }
    static AuthenticationError invalidResponse() { return AuthenticationError(Kind::invalidResponse); }
    static AuthenticationError unauthorized() { return AuthenticationError(Kind::unauthorized); }
    static AuthenticationError sessionReplaced() { return AuthenticationError(Kind::sessionReplaced); }
    static AuthenticationError sessionRevoked() { return AuthenticationError(Kind::sessionRevoked); }

    Kind kind() const { return m_kind; }
    // The bare message of requestFailed; empty for the other cases.
    const QString& message() const { return m_message; }
    // The fixed user-facing text of the case.
    QString description() const;
    // The three refusals that end the stored session.
    bool requiresStoredSessionReset() const;

    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};
