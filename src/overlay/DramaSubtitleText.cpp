/*
 * Cuts a running text down to its newest sentence and pairs two such sentences as subtitle lines,
 * falling back to fixed placeholder lines when both come out empty.
 */
#include "overlay/DramaSubtitleText.h"

#include <QStringList>

namespace {
bool isSentenceMark(QChar c)
{
    static constexpr char16_t marks[] = u"?？!！.。;；";
    // The array ends in the literal's terminating zero; skipping it keeps a null character in the
    // text from counting as a mark.
    for (char16_t mark : marks)
        if (mark != 0 && c == QChar(mark))
            return true;
    return false;
}

// The bounds are tested before the neighbours are read, so a full stop that opens or closes the
// text is no decimal point.
bool isDecimalPoint(const QString& text, qsizetype i)
{
    return text[i] == u'.' && i > 0 && i + 1 < text.size() && text[i - 1].isDigit() && text[i + 1].isDigit();
}
} // namespace

QString latestSubtitleChunk(const QString& text)
{
    QString flat = text;
    flat.replace(u'\n', u' ');
    // One left-to-right pass: three spaces become two.
    flat.replace(QStringLiteral("  "), QStringLiteral(" "));
    flat = flat.trimmed();
    if (flat.isEmpty())
        return {};

    QString last;
    QString piece;
    for (qsizetype i = 0; i < flat.size(); ++i) {
        piece.append(flat[i]);
        if (!isSentenceMark(flat[i]) || isDecimalPoint(flat, i))
            continue;
        if (const QString sentence = piece.trimmed(); !sentence.isEmpty())
            last = sentence;
        piece.clear();
    }
    // Text ending in a mark leaves no tail and `last` stands; "Hi. How are" first gives "Hi.",
    // then "How are".
    if (const QString tail = piece.trimmed(); !tail.isEmpty())
        last = tail;
    return last;
}

DramaSubtitleLines dramaSubtitleLines(const QString& recognised, const QString& translated, bool sessionPaused)
{
    DramaSubtitleLines lines{latestSubtitleChunk(recognised), latestSubtitleChunk(translated), false};
    if (!lines.upper.isEmpty() || !lines.lower.isEmpty())
        return lines;
    if (sessionPaused)
        return {QStringLiteral("已暂停"), QStringLiteral("右下角点“继续”后恢复识别与翻译"), true};
    return {QStringLiteral("等待音频输入"), QStringLiteral("开始播放后会自动识别并翻译"), true};
}
