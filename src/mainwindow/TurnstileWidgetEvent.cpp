/*
 * Translates one JSON message of the widget page into an event, or into nothing when its shape or
 * type is unknown. Types are compared exactly, so "Ready" is no event.
 */
#include "mainwindow/TurnstileWidgetEvent.h"

#include <QJsonObject>

std::optional<TurnstileWidgetEvent> turnstileEventForMessage(const QJsonValue& body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject message = body.toObject();
    const QJsonValue type = message.value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    const QString kind = type.toString();
    if (kind == QLatin1String("ready"))
        return TurnstileWidgetEvent::ready();
    if (kind == QLatin1String("expired"))
        return TurnstileWidgetEvent::expired();
    // Whatever else the page's message contains is not passed on; the user sees a fixed text.
    if (kind == QLatin1String("error"))
        return TurnstileWidgetEvent::failed(TurnstileTexts::pageError());
    if (kind == QLatin1String("success")) {
        const QJsonValue token = message.value(QStringLiteral("token"));
        // A missing, non-string or blank token ends up empty here and becomes a failure, so a
        // success event always carries a trimmed, non-empty token.
        const QString trimmed = token.isString() ? token.toString().trimmed() : QString();
        if (trimmed.isEmpty())
            return TurnstileWidgetEvent::failed(TurnstileTexts::blankToken());
        return TurnstileWidgetEvent::success(trimmed);
    }
    return std::nullopt;
}
