#include "overlay/LectureOverlayText.h"

#include "core/TextUtils.h"
#include "models/AppMode.h"

#include <QVariantMap>

QString LectureOverlayText::compactFooterLanguageTitle(const QString& name)
{
    const QString trimmed = TextUtils::trimmed(name);
    if (TextUtils::graphemeCount(trimmed) <= 5)
        return trimmed;
    return TextUtils::graphemePrefix(trimmed, 4) + QStringLiteral("...");
}

QStringList LectureOverlayText::summaryLines(const QStringList& items)
{
    QStringList lines;
    for (const QString& item : items)
        if (QString line = TextUtils::trimmed(item); !line.isEmpty())
            lines.push_back(std::move(line));
    return lines;
}

QString LectureOverlayText::audioInputSourceDisplayName(const QString& source)
{
    const auto parsed = fromRawValue<AudioInputSource>(source);
    return parsed ? displayName(*parsed) : QString();
}

QVariantList LectureOverlayText::audioInputSources()
{
    QVariantList sources;
    for (AudioInputSource source : allCases<AudioInputSource>())
        sources.push_back(QVariantMap{{QStringLiteral("id"), rawValue(source)},
                                      {QStringLiteral("displayName"), displayName(source)}});
    return sources;
}
