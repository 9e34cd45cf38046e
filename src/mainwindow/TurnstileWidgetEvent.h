#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// What the Turnstile page reports, as the sign-in overlay receives it.
struct TurnstileWidgetEvent {
    Q_GADGET
    // "success", "failed", "ready" or "expired".
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(QString token MEMBER token)
    Q_PROPERTY(QString message MEMBER message)

public:
    enum class Kind { success, failed, ready, expired };

    static TurnstileWidgetEvent success(QString token) { return {Kind::success, std::move(token), {}}; }
    static TurnstileWidgetEvent failed(QString message) { return {Kind::failed, {}, std::move(message)}; }
    static TurnstileWidgetEvent ready() { return {Kind::ready, {}, {}}; }
    static TurnstileWidgetEvent expired() { return {Kind::expired, {}, {}}; }

    Kind kind = Kind::ready;
    QString token;   // success only
    QString message; // failed only

    QString kindName() const;

    friend bool operator==(const TurnstileWidgetEvent&, const TurnstileWidgetEvent&) = default;
};

// The user-visible failure texts.
namespace TurnstileTexts {
inline QString blankToken() { return QStringLiteral("安全验证失败，请重新验证"); }
inline QString pageError() { return QStringLiteral("安全验证加载失败，请重新验证"); }
inline QString loadFailure() { return QStringLiteral("安全验证加载失败，请检查网络后重试"); }
} // namespace TurnstileTexts

// The event one message of the page's "turnstile" handler stands for: the
// body must be an object with a string "type" of exactly "ready", "success",
// "expired" or "error"; anything else is no event.
std::optional<TurnstileWidgetEvent> turnstileEventForMessage(const QVariant& body);
