#include "viewmodel/HistoryDocument.h"

#include "core/AtomicFile.h"
#include "core/TextUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace HistoryDocument {

namespace {

// Whether the session's translations are in more than one language: then
// each one says which.
bool translationsChangeLanguage(const std::vector<TranscriptFeedItem>& items)
{
    QString first;
    for (const TranscriptFeedItem& item : items) {
        if (item.translationLanguageName.isEmpty()
            || (TextUtils::isBlank(item.translation) && TextUtils::isBlank(item.answerTranslation)))
            continue;
        if (first.isEmpty())
            first = item.translationLanguageName;
        else if (item.translationLanguageName != first)
            return true;
    }
    return false;
}

} // namespace

QString text(AppMode mode, const QDateTime& exportedAt, const std::vector<TranscriptFeedItem>& items)
{
    QStringList lines{QStringLiteral("Quillorbit 历史记录"), QStringLiteral("模式：") + displayName(mode),
                      QStringLiteral("导出时间：") + exportedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                      QString()};
    const bool labelled = translationsChangeLanguage(items);
    for (const TranscriptFeedItem& item : items) {
        const QString label = labelled && !item.translationLanguageName.isEmpty()
            ? QStringLiteral("【") + item.translationLanguageName + QStringLiteral("】")
            : QString();
        // A translation cut off by the end is not one that was never asked for.
        const QString missing = item.translationPending ? QStringLiteral("翻译未及完成") : QStringLiteral("未生成翻译");
        QStringList block{item.question, item.translation.isEmpty() ? missing : label + item.translation};
        if (!TextUtils::isBlank(item.shortAnswer)) {
            block.append(QStringLiteral("回答建议：") + item.shortAnswer);
            if (!TextUtils::isBlank(item.answerTranslation))
                block.append(QStringLiteral("回答翻译理解") + label + QStringLiteral("：") + item.answerTranslation);
        }
        block.append(QString());
        lines.append(block.join(QLatin1Char('\n')));
    }
    return lines.join(QLatin1Char('\n'));
}

QString fileName(const QDateTime& localTime, int sequence)
{
    QString name = QStringLiteral("Quillorbit-") + localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (sequence > 1)
        name += QStringLiteral("-%1").arg(sequence);
    return name + QStringLiteral(".txt");
}

bool isManagedFileName(const QString& name)
{
    const QString lower = name.toLower();
    return lower.startsWith(QStringLiteral("quillorbit-")) && QFileInfo(lower).suffix() == QStringLiteral("txt");
}

namespace {

QString temporaryBase(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral(".Quillorbit-history"));
}

} // namespace

void removeAbandonedTemporaries(const QString& folder)
{
    AtomicFile::removeAbandonedTemporaries(temporaryBase(folder));
}

QString writeUnique(const QString& folder, const QDateTime& localTime, const QString& text)
{
    // Bounded: a folder holding this many files of one second is not ours to fill.
    constexpr int maximumSequence = 1000;
    const QDir dir(folder);
    const auto path = [&](int sequence) { return dir.filePath(fileName(localTime, sequence)); };
    // The name is taken only together with the content: a kill mid-save
    // leaves no empty history file, at most a hidden temporary that the next
    // start or save removes.
    removeAbandonedTemporaries(folder);
    const std::optional<QString> written = AtomicFile::writeNew(temporaryBase(folder), text.toUtf8(), path, maximumSequence);
    if (!written)
        throw FileError(QStringLiteral("no free history file name in ") + folder);
    return *written;
}

} // namespace HistoryDocument
