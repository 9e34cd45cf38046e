#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>
#include <stdexcept>

// Small value types that the main window reads through the view model's
// properties. None is stored or sent; alerts and prompts carry a random id
// drawn when they are built, so two built from the same texts stay distinct.

// A UUID in its canonical upper-case text form (no braces), as display item
// ids and log lines carry it.
QString canonicalUuidText(const QUuid& id);

// Reachability of the backend as found by the latest check or request.
enum class BackendConnectionState { idle, checking, reachable, unreachable };

// What a session is doing, as every overlay says it: starting until capture
// delivers sound, listening, paused, behind while the recogniser catches up
// (also paused, on what was said before), finishing what was heard once the
// end was asked for, then with capture stopped asking how to end, or ending
// (the answer carried out, or a failed save read before it asks again).
enum class SessionActivity { none, starting, listening, paused, behind, finishing, asking, ending };

// The client side of the sign-in Turnstile check.
class LoginTurnstileClientState {
    Q_GADGET
    // "idle", "verified" or "failed".
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(QString message READ message)

public:
    enum class Kind { failed, idle, verified };

    LoginTurnstileClientState() = default;
    static LoginTurnstileClientState idle() { return {}; }
    static LoginTurnstileClientState verified() { return LoginTurnstileClientState(Kind::verified, {}); }
    static LoginTurnstileClientState failed(QString message) { return LoginTurnstileClientState(Kind::failed, std::move(message)); }

    Kind kind() const { return m_kind; }
    QString kindName() const;
    // The text to show; empty unless failed.
    const QString& message() const { return m_message; }

    friend bool operator==(const LoginTurnstileClientState&, const LoginTurnstileClientState&) = default;

private:
    LoginTurnstileClientState(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind = Kind::idle;
    QString m_message;
};

// An alert over the main window (backend connection, finished password reset).
struct AuthAlertContext {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(bool allowsRetry MEMBER allowsRetry CONSTANT)

public:
    // What QML holds while no alert shows.
    AuthAlertContext() = default;
    AuthAlertContext(QString title, QString message, bool allowsRetry)
        : title(std::move(title)), message(std::move(message)), allowsRetry(allowsRetry)
    {
    }

    QUuid id = QUuid::createUuid();
    QString title;
    QString message;
    bool allowsRetry = false;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }

    friend bool operator==(const AuthAlertContext&, const AuthAlertContext&) = default;
};

// An offered (optional) or blocking (required) update.
struct AppUpdatePromptContext {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(qint64 latestBuild MEMBER latestBuild CONSTANT)
    // Absent: empty.
    Q_PROPERTY(QString latestVersion READ latestVersionText CONSTANT)
    Q_PROPERTY(QString downloadURL READ downloadURLText CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)

public:
    enum class Mode { optional, required };

    // What QML holds while no prompt shows.
    AppUpdatePromptContext() = default;

    AppUpdatePromptContext(Mode mode, qint64 latestBuild, std::optional<QString> latestVersion,
                           std::optional<QString> downloadURL, QString title, QString message)
        : mode(mode), latestBuild(latestBuild), latestVersion(std::move(latestVersion)),
          downloadURL(std::move(downloadURL)), title(std::move(title)), message(std::move(message))
    {
    }

    QUuid id = QUuid::createUuid();
    Mode mode = Mode::optional;
    qint64 latestBuild = 0;
    std::optional<QString> latestVersion;
    std::optional<QString> downloadURL;
    QString title;
    QString message;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QString latestVersionText() const { return latestVersion.value_or(QString()); }
    QString downloadURLText() const { return downloadURL.value_or(QString()); }

    friend bool operator==(const AppUpdatePromptContext&, const AppUpdatePromptContext&) = default;
};

// Thrown by the feedback submission when the message is blank.
class FeedbackSubmissionError : public std::exception {
public:
    enum class Kind { emptyMessage };

    explicit FeedbackSubmissionError(Kind kind = Kind::emptyMessage) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString kindName() const;
    QString description() const;
    const char* what() const noexcept override;

    friend bool operator==(const FeedbackSubmissionError& a, const FeedbackSubmissionError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// The backend answered a feedback submission without accepting it.
class FeedbackRejectedError : public std::runtime_error {
public:
    FeedbackRejectedError() : std::runtime_error("服务端未接受反馈") {}
};

inline size_t qHash(const FeedbackSubmissionError& error, size_t seed = 0)
{
    return qHash(int(error.kind()), seed);
}
