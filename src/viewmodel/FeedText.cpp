/*
 * Cuts live text into subtitle segments, pairs them with their translation, and works out which
 * part of a growing text is still uncommitted. pairedSegments() and sentenceAlignedSegments() both
 * cut with segmentedFeedText(); the second carves the translation with alignedTranslationPrefix()
 * and falls back to the first when a segment cannot be found. uncommittedFeed() applies
 * uncommittedText() to both languages, and sentenceEnds() serves the alignment as well as the
 * search for a rewritten sentence. Segment lengths count characters, while positions in a text are
 * UTF-16 units, and the two must not be mixed.
 */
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

// Endings after which more words are expected, such as a hyphen, an apostrophe, an opening bracket
// or a comma; a chunk that stops on one is held back.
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

// An empty string is related to everything, since every text starts with it, so callers must rule
// out empty texts first.
bool related(const QString& a, const QString& b)
{
    return a == b || a.startsWith(b) || b.startsWith(a) || a.endsWith(b) || b.endsWith(a);
}

// What segmentedFeedText() cuts: line feeds as spaces, double spaces halved, trimmed.
QString segmentationText(const QString& text)
{
    // Has to clean the text just as segmentedFeedText() does, or sentenceAlignedSegments() would
    // not find the segments in it.
    QString spaced = text;
    spaced.replace(QLatin1Char('\n'), QLatin1Char(' '));
    spaced.replace(QStringLiteral("  "), QStringLiteral(" ")); // one pass: four spaces become two
    return TranscriptText::trimmed(spaced);
}

// The space nearest to `target` strictly inside (from, to), or `from` when there is none.
qsizetype nearestSpace(const QString& text, qsizetype target, qsizetype from, qsizetype to)
{
    // Searches outwards from `target` until both sides have left the range; at equal distance the
    // earlier space wins. In "ab cd ef" with target 4, index 3 is no space and index 5 is, so 5 is
    // returned.
    for (qsizetype distance = 0; target - distance > from || target + distance < to; ++distance) {
        if (const qsizetype before = target - distance; before > from && before < to && text.at(before).isSpace())
            return before;
        if (const qsizetype after = target + distance; after > from && after < to && text.at(after).isSpace())
            return after;
    }
    return from;
}

QString leftTrimmed(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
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

    // A preferred length of 112 allows a sentence end to cut from 56 characters on, one of 54 from
    // 27; below 24 the floor of 12 holds.
    const qsizetype strongMinimum = std::max<qsizetype>(12, preferredLength / 2);
    const qsizetype softMinimum = preferredLength;
    const TranscriptText::Characters characters(normalised);
    qsizetype segmentStart = 0; // character index
    auto cutAt = [&](qsizetype end) {
        // The character views point into `normalised`, so subtracting its start turns a character
        // index into a UTF-16 offset. `normalised` must therefore stay unmodified while
        // `characters` is in use.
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
        // Characters held so far, this one included. With limits 54 and 84, a comma cuts as the
        // 54th character but not as the 53rd, and a space cuts from the 84th on. Text without
        // spaces or breaks runs past the hard limit and is left to the tail.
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
                // Words are rejoined with one space, so a piece can differ from the text where two
                // spaces stood. A word longer than the preferred length stays whole. With a
                // preferred length of 54, a piece of 50 characters and a word of 4 would make 55,
                // so the piece is closed and the word starts the next.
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
    // Without a question there are no pairs, even when there is a translation.
    if (questions.empty())
        return pairs;
    for (size_t i = 0; i < questions.size(); ++i)
        pairs.emplace_back(questions[i], i < translations.size() ? translations[i] : QString());
    // With two questions and four translations, the second pair receives translations two, three
    // and four, so no translated text is dropped.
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

std::vector<qsizetype> sentenceEnds(const QString& text)
{
    std::vector<qsizetype> ends;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!TranscriptText::isSentenceTerminator(QStringView(text).sliced(i, 1)))
            continue;
        // "3.5" holds no sentence end; Chinese needs no space after one.
        const qsizetype next = i + 1;
        // The end of the text is tested first, as at(next) needs a unit there. "Hi. Ok." gives 3
        // and 7. In a run of terminators just the last one counts, because the others are followed
        // by neither a space nor ordinary text.
        if (next == text.size() || text.at(next).isSpace()
            || (text.at(i).unicode() > 0x7F && !TranscriptText::isSentenceTerminator(QStringView(text).sliced(next, 1))))
            ends.push_back(next);
    }
    return ends;
}

QString alignedTranslationPrefix(const QString& source, const QString& chunk, const QString& translation)
{
    const QString committed = TranscriptText::trimmed(chunk);
    if (committed.isEmpty())
        return {};
    const QString whole = TranscriptText::trimmed(source);
    if (committed.size() >= whole.size())
        return translation;
    // The chunk is a beginning of the source; its end there, trailing space left out.
    const qsizetype start = source.indexOf(committed);
    const qsizetype chunkEnd = start < 0 ? chunk.size() : start + committed.size();
    const std::vector<qsizetype> heard = sentenceEnds(source);
    const std::vector<qsizetype> translated = sentenceEnds(translation);
    if (heard.size() != translated.size()) {
        // A chunk ending at 30 of 120 units aims at a quarter of the translation, unit 10 of 40,
        // and moves to the nearest space. With no space inside the translation the prefix is
        // empty.
        const qsizetype target = qsizetype(double(chunkEnd) / double(source.size()) * double(translation.size()));
        return translation.left(nearestSpace(translation, target, 0, translation.size()));
    }
    // The ends ascend, so this count is also the index of the first sentence that the chunk does
    // not complete.
    const size_t sentences = size_t(std::count_if(heard.begin(), heard.end(), [&](qsizetype end) { return end <= chunkEnd; }));
    const qsizetype heardFrom = sentences > 0 ? heard[sentences - 1] : 0;
    const qsizetype translatedFrom = sentences > 0 ? translated[sentences - 1] : 0;
    // Only white space follows the last whole sentence, so the cut falls exactly on the end of its
    // translation.
    if (TranscriptText::trimmed(source.mid(heardFrom, chunkEnd - heardFrom)).isEmpty())
        return translation.left(translatedFrom);
    // The chunk ends inside a sentence: the same share of its translation.
    const qsizetype heardTo = sentences < heard.size() ? heard[sentences] : source.size();
    const qsizetype translatedTo = sentences < translated.size() ? translated[sentences] : translation.size();
    // With sentence ends 20 and 60 heard, 10 and 40 translated, and a chunk ending at 40, the
    // share is 20/40 and the target 10 + 0.5 * 30 = 25. Without a space in that sentence the cut
    // goes back to 10, leaving its translation to what follows.
    const double share = double(chunkEnd - heardFrom) / double(std::max<qsizetype>(1, heardTo - heardFrom));
    const qsizetype target = translatedFrom + qsizetype(share * double(translatedTo - translatedFrom));
    return translation.left(nearestSpace(translation, target, translatedFrom, translatedTo));
}

std::vector<SegmentPair> sentenceAlignedSegments(const QString& question, const QString& translation)
{
    const std::vector<QString> questions = segmentedFeedText(question, 112, 156);
    std::vector<SegmentPair> pairs;
    QString heard = segmentationText(question);
    QString translated = segmentationText(translation);
    for (size_t i = 0; i < questions.size(); ++i) {
        // The segments are trimmed, so the space left in front by the previous cut must go before
        // startsWith() can match.
        heard = leftTrimmed(heard);
        translated = leftTrimmed(translated);
        if (!heard.startsWith(questions[i]))
            return pairedSegments(question, translation); // a packed tail: cut as the pieces come
        // The last segment takes all that remains, so translation left over by earlier cuts is not
        // lost.
        const QString part = i + 1 == questions.size() ? translated
                                                       : alignedTranslationPrefix(heard, questions[i], translated);
        pairs.emplace_back(questions[i], TranscriptText::trimmed(part));
        heard = heard.mid(questions[i].size());
        // `part` is still untrimmed here, so its size is the exact length used up; the trimmed
        // copy in the pair would be too short.
        translated = translated.mid(part.size());
    }
    return pairs;
}

UncommittedText uncommittedText(const QString& committed, const QString& current)
{
    const std::optional<qsizetype> shared = TranscriptText::rewrittenAfterUnits(committed, current);
    if (!shared)
        return {TranscriptText::rawIncrementalSuffix(committed, current), {}};
    qsizetype start = 0;
    // Goes back to the last sentence end at or before the rewritten place: with ends 12, 25 and 48
    // and a place of 30, both texts are cut at 25. If there is none, both are taken from their
    // beginning.
    for (const qsizetype end : sentenceEnds(current)) {
        if (end > *shared)
            break;
        start = end;
    }
    return {current.mid(start), committed.mid(start)};
}

FeedDelta uncommittedFeed(const QString& committedTranscript, const QString& committedTranslation,
                          const QString& transcript, const QString& translation,
                          const std::vector<ConversationTurn>& turns, bool boundaryTextEnded)
{
    if (boundaryTextEnded && !transcript.startsWith(committedTranscript))
        return {transcript, translation, 0, true};
    const UncommittedText heard = uncommittedText(committedTranscript, transcript);
    if (heard.rewritten.isEmpty()) {
        // Found in the text, the boundary's place holds: what follows it was never committed.
        const bool placed = transcript.startsWith(committedTranscript) || heard.text.size() < transcript.size();
        return {heard.text, TranscriptText::rawIncrementalSuffix(committedTranslation, translation), 0, placed};
    }
    // The newest subtitles that hold exactly the rewritten words.
    const QString rewritten = TranscriptText::normalizedReadableText(heard.rewritten);
    size_t count = 0;
    QString held;
    for (auto turn = turns.rbegin(); turn != turns.rend() && held.size() < rewritten.size(); ++turn) {
        // Turns are walked from newest to oldest, so each older question goes in front. Only an
        // exact match sets `count`; when the rewritten text begins inside a subtitle, it stays 0.
        held = TranscriptText::normalizedReadableText(turn->question + QLatin1Char(' ') + held);
        if (held == rewritten)
            count = size_t(turn - turns.rbegin()) + 1;
    }
    const UncommittedText translated = uncommittedText(committedTranslation, translation);
    FeedDelta delta{heard.text, translated.text, count};
    // The plain delta stands when no subtitles matched or when the translation was itself
    // rewritten or does not go on from its boundary. `newSpeech` stays false, since the words were
    // heard before.
    if (count == 0 || !translated.rewritten.isEmpty() || !translation.startsWith(committedTranslation))
        return delta;
    // The translation went on as it was: its rewritten subtitles' part is
    // taken again with their new words.
    QStringList parts;
    for (auto turn = turns.end() - std::ptrdiff_t(count); turn != turns.end(); ++turn)
        parts.append(turn->translation);
    const QString first = TranscriptText::trimmed(parts.front());
    // The last occurrence is sought, as a phrase may repeat earlier. The position counts only if
    // the committed translation from there on equals the subtitles' translations; it then also
    // holds in `translation`, which begins with the committed text.
    const qsizetype at = first.isEmpty() ? -1 : committedTranslation.lastIndexOf(first);
    if (at >= 0
        && TranscriptText::normalizedReadableText(committedTranslation.mid(at))
               == TranscriptText::normalizedReadableText(parts.join(QLatin1Char(' '))))
        delta.translation = translation.mid(at);
    return delta;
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
    // With a translation missing on either side, the related questions alone decide.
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
    // Holds back a short text that ends in a one-character word, which may be a word still being
    // heard.
    if (TranscriptText::characterCount(TranscriptText::lastWord(n)) <= 1 && words < 3 && length < 14)
        return false;
    // After a terminator, three words are enough, or two with at least 10 characters in all; a
    // single word is not committed.
    if (TranscriptText::isSentenceTerminator(last))
        return words >= 3 || (words == 2 && length >= 10);
    if (allowShortCommit)
        return words >= 3 || length >= 16;
    // Without a terminator, fewer than three words need 18 characters, or 16 when short commits
    // are allowed, so a two-word text of 17 passes just in the latter case.
    return words >= 3 || length >= 18;
}

bool hasStrongLectureSentenceBoundary(const QString& text)
{
    const QString t = TranscriptText::trimmed(text);
    return !t.isEmpty() && TranscriptText::isSentenceTerminator(TranscriptText::lastCharacter(t));
}

} // namespace FeedText
