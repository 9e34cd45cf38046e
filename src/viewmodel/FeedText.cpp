#include "viewmodel/FeedText.h"

#include "viewmodel/TranscriptText.h"

#include <QStringList>

#include <algorithm>

namespace FeedText {

namespace {

bool isStrongBreak(QStringView c)
{
    return TranscriptText::isSentenceTerminator(c);
}

bool isSoftBreak(QStringView c)
{
    if (c.size() != 1)
        return false;
    switch (c.front().unicode()) {
    case ',': case 0xFF0C: case 0x3001: case ':':
        return true;
    default:
        return false;
    }
}

bool isDanglingEnding(QStringView c)
{
    if (c.size() != 1)
        return false;
    switch (c.front().unicode()) {
    case '-': case '\'': case 0x2019: case '/': case '(': case '[': case '{': case ':': case 0xFF1A: case ',': case 0xFF0C:
        return true;
    default:
        return false;
    }
}

bool related(const QString& a, const QString& b)
{
    return a == b || a.startsWith(b) || b.startsWith(a) || a.endsWith(b) || b.endsWith(a);
}

} // namespace

std::vector<QString> segmentedFeedText(const QString& text, qsizetype preferredLength, qsizetype hardLimit)
{
    QString spaced = text;
    spaced.replace(QLatin1Char('\n'), QLatin1Char(' '));
    spaced.replace(QStringLiteral("  "), QStringLiteral(" ")); // one pass: four spaces become two
    const QString normalised = TranscriptText::trimmed(spaced);
    std::vector<QString> result;
    if (normalised.isEmpty())
        return result;

    const qsizetype strongMinimum = std::max<qsizetype>(12, preferredLength / 2);
    const qsizetype softMinimum = preferredLength;
    const TranscriptText::Characters characters(normalised);
    qsizetype segmentStart = 0; // character index
    auto cutAt = [&](qsizetype end) {
        const qsizetype from = characters.chars[size_t(segmentStart)].data() - normalised.constData();
        const qsizetype to = end < characters.size() ? characters.chars[size_t(end)].data() - normalised.constData()
                                                     : normalised.size();
        const QString segment = TranscriptText::trimmed(normalised.mid(from, to - from));
        if (!segment.isEmpty())
            result.push_back(segment);
        segmentStart = end;
    };
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView c = characters.chars[size_t(i)];
        const qsizetype held = i + 1 - segmentStart;
        if ((isStrongBreak(c) && held >= strongMinimum) || (isSoftBreak(c) && held >= softMinimum)
            || (held >= hardLimit && c == QLatin1String(" ")))
            cutAt(i + 1);
    }
    if (segmentStart < characters.size()) {
        const QString tail = TranscriptText::trimmed(characters.from(segmentStart));
        if (TranscriptText::characterCount(tail) > hardLimit) {
            QString piece;
            for (const QString& word : tail.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString candidate = piece.isEmpty() ? word : piece + QLatin1Char(' ') + word;
                if (piece.isEmpty() || TranscriptText::characterCount(candidate) <= preferredLength) {
                    piece = candidate;
                } else {
                    result.push_back(piece);
                    piece = word;
                }
            }
            if (!piece.isEmpty())
                result.push_back(piece);
        } else if (!tail.isEmpty()) {
            result.push_back(tail);
        }
    }
    std::erase_if(result, [](const QString& segment) { return segment.isEmpty(); });
    return result;
}

std::vector<SegmentPair> pairedSegments(const QString& question, const QString& translation)
{
    const std::vector<QString> questions = segmentedFeedText(question, 112, 156);
    const std::vector<QString> translations = segmentedFeedText(translation, 54, 84);
    std::vector<SegmentPair> pairs;
    if (questions.empty())
        return pairs;
    for (size_t i = 0; i < questions.size(); ++i)
        pairs.emplace_back(questions[i], i < translations.size() ? translations[i] : QString());
    if (translations.size() > questions.size()) {
        QStringList surplus;
        for (size_t i = questions.size(); i < translations.size(); ++i)
            surplus.append(translations[i]);
        const QString joined = TranscriptText::trimmed(surplus.join(QLatin1Char(' ')));
        if (!joined.isEmpty()) {
            QString& last = pairs.back().second;
            last = TranscriptText::trimmed(last.isEmpty() ? joined : last + QLatin1Char(' ') + joined);
        }
    }
    std::erase_if(pairs, [](const SegmentPair& pair) { return TranscriptText::trimmed(pair.first).isEmpty(); });
    return pairs;
}

bool lectureCommitLooksDuplicate(const QString& existingQuestion, const QString& existingTranslation,
                                 const QString& incomingQuestion, const QString& incomingTranslation)
{
    const QString eq = TranscriptText::trimmed(existingQuestion);
    const QString et = TranscriptText::trimmed(existingTranslation);
    const QString iq = TranscriptText::trimmed(incomingQuestion);
    const QString it = TranscriptText::trimmed(incomingTranslation);
    if (eq.isEmpty() || iq.isEmpty() || !related(eq, iq))
        return false;
    if (et.isEmpty() || it.isEmpty())
        return true;
    return related(et, it);
}

bool lectureChunkLooksCommitReady(const QString& text, bool allowShortCommit)
{
    const QString n = TranscriptText::normalizedReadableText(text);
    const qsizetype length = TranscriptText::characterCount(n);
    if (n.isEmpty() || length < 6)
        return false;
    const QStringView last = TranscriptText::lastCharacter(n);
    if (isDanglingEnding(last))
        return false;
    const qsizetype words = TranscriptText::wordCount(n);
    if (TranscriptText::characterCount(TranscriptText::lastWord(n)) <= 1 && words < 3 && length < 14)
        return false;
    if (TranscriptText::isSentenceTerminator(last))
        return words >= 3 || (words == 2 && length >= 10);
    if (allowShortCommit)
        return words >= 3 || length >= 16;
    return words >= 3 || length >= 18;
}

bool hasStrongLectureSentenceBoundary(const QString& text)
{
    const QString t = TranscriptText::trimmed(text);
    return !t.isEmpty() && TranscriptText::isSentenceTerminator(TranscriptText::lastCharacter(t));
}

} // namespace FeedText
