#include "mainwindow/TurnstileWidgetEvent.h"

#include <QVariantMap>

QString TurnstileWidgetEvent::kindName() const
{
    switch (kind) {
    case Kind::success:
        return QStringLiteral("success");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::expired:
        return QStringLiteral("expired");
    case Kind::ready:
        break;
    }
    return QStringLiteral("ready");
}

std::optional<TurnstileWidgetEvent> turnstileEventForMessage(const QVariant& body)
{
    if (body.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap message = body.toMap();
    const QVariant type = message.value(QStringLiteral("type"));
    if (type.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString kind = type.toString();
    if (kind == QLatin1String("ready"))
        return TurnstileWidgetEvent::ready();
    if (kind == QLatin1String("expired"))
        return TurnstileWidgetEvent::expired();
    if (kind == QLatin1String("error"))
        return TurnstileWidgetEvent::failed(TurnstileTexts::pageError());
    if (kind == QLatin1String("success")) {
        const QVariant token = message.value(QStringLiteral("token"));
        const QString trimmed = token.typeId() == QMetaType::QString ? token.toString().trimmed() : QString();
        if (trimmed.isEmpty())
            return TurnstileWidgetEvent::failed(TurnstileTexts::blankToken());
        return TurnstileWidgetEvent::success(trimmed);
    }
    return std::nullopt;
}
