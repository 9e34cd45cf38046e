/*
 * Tidies strings for the lecture view, measuring length in graphemes, not UTF-16 units, so a
 * character built from several units counts once.
 */
#include "overlay/LectureOverlayText.h"

#include "core/TextUtils.h"

QString LectureOverlayText::compactFooterLanguageTitle(const QString& name)
{
    const QString trimmed = TextUtils::trimmed(name);
    // "Dutch" stays whole; "German" becomes "Germ...".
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
