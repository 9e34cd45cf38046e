#include "overlay/AudioSourceText.h"

#include "models/AppMode.h"

#include <QVariantMap>

QString AudioSourceText::displayName(const QString& source)
{
    const auto parsed = fromRawValue<AudioInputSource>(source);
    return parsed ? ::displayName(*parsed) : QString();
}

QVariantList AudioSourceText::sources()
{
    QVariantList sources;
    for (AudioInputSource source : allCases<AudioInputSource>())
        sources.push_back(QVariantMap{{QStringLiteral("id"), rawValue(source)},
                                      {QStringLiteral("displayName"), ::displayName(source)}});
    return sources;
}
