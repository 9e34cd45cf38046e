#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QJsonValue>

#include <optional>

// What kind of event the Turnstile page reported. Views name the cases
// through the namespace (`Turnstile.EventKind.success`).
namespace Turnstile {
Q_NAMESPACE
QML_ELEMENT
enum class EventKind { success, failed, ready, expired };
Q_ENUM_NS(EventKind)
} // namespace Turnstile

// What the Turnstile page reports, as the sign-in overlay receives it.
struct TurnstileWidgetEvent {
    Q_GADGET
    Q_PROPERTY(Turnstile::EventKind kind MEMBER kind)
    Q_PROPERTY(QString token MEMBER token)
    Q_PROPERTY(QString message MEMBER message)

public:
    using Kind = Turnstile::EventKind;

    static TurnstileWidgetEvent success(QString token) { return {Kind::success, std::move(token), {}}; }
    static TurnstileWidgetEvent failed(QString message) { return {Kind::failed, {}, std::move(message)}; }
    static TurnstileWidgetEvent ready() { return {Kind::ready, {}, {}}; }
    static TurnstileWidgetEvent expired() { return {Kind::expired, {}, {}}; }

    Kind kind = Kind::ready;
    QString token;   // success only
    QString message; // failed only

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
std::optional<TurnstileWidgetEvent> turnstileEventForMessage(const QJsonValue& body);
