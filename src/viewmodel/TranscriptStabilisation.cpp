/*
 * Decides how much of a live transcript counts as settled, from two kinds of input. Consecutive
 * hypotheses are compared, and their shared beginning is cut back to a boundary; the rest stays
 * volatile. Ranged segments live in a vector owned by the caller: an insertion first removes the
 * entries it revises, then trims the front and returns what it trimmed. A boundary text taken on
 * the joined segments is afterwards shortened by those, which works because both were joined by
 * the same function.
 */
#include "viewmodel/TranscriptStabilisation.h"

#include "viewmodel/TranscriptText.h"

#include <algorithm>
#include <cmath>

namespace TranscriptStabilisation {

namespace {

constexpr double resetPrefixRatio = 0.35;
constexpr double sameStretchSeconds = 0.08;
constexpr double minimumInferredAdvance = 0.25;
constexpr int minimumWordsForWordCut = 4;

bool isStableBoundaryMark(QChar c)
{
    switch (c.unicode()) {
    case '.': case '!': case '?': case ';': case ',': case ':': case '\n':
    case 0x3002: case 0xFF01: case 0xFF1F: case 0xFF1B: case 0xFF0C:
        return true;
    default:
        return false;
    }
}

} // namespace

double sharedPrefixRatio(const QString& a, const QString& b)
{
    const qsizetype shared = TranscriptText::characterCount(a.left(TranscriptText::commonPrefixUnits(a, b)));
    // The 1 keeps two empty texts from dividing by zero; their ratio is 0.
    const qsizetype longer =
        std::max<qsizetype>({TranscriptText::characterCount(a), TranscriptText::characterCount(b), 1});
    return double(shared) / double(longer);
}

bool shouldResetCumulativeTranscriptState(const QString& previous, const QString& current)
{
    // A hypothesis that only grew never has fewer characters: the usual case, decided without counting.
    if (current.startsWith(previous))
        return false;
    const QString p = TranscriptText::normalizedReadableText(previous);
    const QString c = TranscriptText::normalizedReadableText(current);
    if (p.isEmpty() || c.isEmpty() || p == c)
        return false;
    // Both texts are the shared characters and then their own rest: only the rests need counting.
    const qsizetype units = TranscriptText::commonPrefixUnits(p, c);
    const qsizetype previousRest = TranscriptText::characterCount(p.mid(units));
    if (TranscriptText::characterCount(c.mid(units)) >= previousRest)
        return false;
    // shared / (shared + previousRest) < 0.35 holds only while shared stays below this bound.
    const auto bound = qsizetype(std::ceil(resetPrefixRatio / (1 - resetPrefixRatio) * double(previousRest))) + 1;
    // With 10 characters in the previous rest the bound is ceil(5.38) + 1 = 7. A shared part of 5
    // gives 5/15 = 0.33 and resets, 6 gives 6/16 = 0.375 and does not, and a count stopped at 7
    // gives the same answer as a full one.
    const qsizetype shared = TranscriptText::characterCountUpTo(QStringView(p).left(units), bound);
    return double(shared) / double(shared + previousRest) < resetPrefixRatio;
}

QString cumulativeStablePrefix(const QString& previous, const QString& current)
{
    if (previous.isEmpty())
        return {};
    const qsizetype units = TranscriptText::commonPrefixUnits(previous, current);
    if (units == 0)
        return {};
    return stableBoundaryPrefix(current.left(units));
}

QString stableBoundaryPrefix(const QString& text)
{
    // The marks are single code units, never part of a longer character.
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (isStableBoundaryMark(text.at(i)))
            return TranscriptText::trimmed(text.left(i + 1));
    // Reached only without a mark: "we will meet them" has four words and gives "we will meet",
    // while three words give nothing.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < minimumWordsForWordCut)
        return {};
    return words.mid(0, words.size() - 1).join(QLatin1Char(' '));
}

QString longerStablePrefix(const QString& existing, const QString& candidate)
{
    const QString e = TranscriptText::trimmed(existing);
    const QString c = TranscriptText::trimmed(candidate);
    if (c.isEmpty())
        return e;
    if (c.startsWith(e))
        return c;
    if (e.startsWith(c))
        return e;
    // Neither text begins with the other, so length decides, and on a tie the candidate replaces
    // the existing text.
    return TranscriptText::characterCount(e) > TranscriptText::characterCount(c) ? e : c;
}

QString remainingVolatileText(const QString& fullText, const QString& stableText)
{
    return TranscriptText::trimmed(TranscriptText::rawIncrementalSuffix(stableText, fullText));
}

QString normalizedTranscript(const QStringList& pieces)
{
    QStringList kept;
    kept.reserve(pieces.size());
    for (const QString& piece : pieces) {
        QString t = TranscriptText::trimmed(piece);
        if (!t.isEmpty())
            kept.push_back(std::move(t));
    }
    QString joined = kept.join(QLatin1Char(' '));
    joined.replace(QStringLiteral("  "), QStringLiteral(" "));
    return TranscriptText::trimmed(joined);
}

double inferredSegmentStart(const std::vector<TranscriptSegment>& finals)
{
    if (finals.empty())
        return minimumInferredAdvance;
    const TranscriptSegment& last = finals.back();
    // The floor keeps consecutive inferred starts apart: after a segment at 10 lasting 0.1 the
    // next goes to 10.25, beyond the 0.08 within which an upsert takes two starts for the same
    // stretch.
    return last.start + std::max(last.duration, minimumInferredAdvance);
}

// Expects `finals` sorted by start, since the binary search and the trimming at the front both
// rely on it. Segments replaced by the new one are erased without being returned; the result holds
// just those trimmed for age or number, in time order.
std::vector<TranscriptSegment> upsertFinalSegment(std::vector<TranscriptSegment>& finals, const TranscriptSegment& segment)
{
    std::erase_if(finals, [&](const TranscriptSegment& stored) {
        return stored.overlaps(segment) || std::abs(stored.start - segment.start) < sameStretchSeconds;
    });
    // Sorted already: insert after every segment that does not start later.
    const auto at = std::upper_bound(finals.begin(), finals.end(), segment.start,
                                     [](double start, const TranscriptSegment& s) { return start < s.start; });
    finals.insert(at, segment);

    // A segment starting at 200 sets the cutoff to 20 and drops what starts before it; up to 180
    // the cutoff is 0.
    const double cutoff = std::max(segment.start - segmentWindowSeconds, 0.0);
    auto keepFrom = std::find_if(finals.begin(), finals.end(), [cutoff](const TranscriptSegment& s) { return s.start >= cutoff; });
    if (size_t(finals.end() - keepFrom) > maximumSegments)
        keepFrom = finals.end() - std::ptrdiff_t(maximumSegments);
    std::vector<TranscriptSegment> dropped(std::make_move_iterator(finals.begin()), std::make_move_iterator(keepFrom));
    finals.erase(finals.begin(), keepFrom);
    return dropped;
}

QString finalizedTranscript(const std::vector<TranscriptSegment>& finals)
{
    QStringList pieces;
    pieces.reserve(qsizetype(finals.size()));
    for (const TranscriptSegment& segment : finals)
        pieces.push_back(segment.text);
    return normalizedTranscript(pieces);
}

QString boundaryAfterDroppingSegments(const QString& boundary, const std::vector<TranscriptSegment>& dropped)
{
    const QString b = TranscriptText::trimmed(boundary);
    const QString gone = finalizedTranscript(dropped);
    if (b.isEmpty() || gone.isEmpty())
        return b;
    // A boundary within the dropped text has nothing left to cover. Otherwise "One. Two." loses a
    // dropped "One." and keeps "Two.", while the space test stops a dropped "go" from being cut
    // out of "going on".
    if (gone.startsWith(b))
        return {};
    // Pieces are joined by one space, so the kept text starts after one.
    if (b.startsWith(gone) && b.size() > gone.size() && b.at(gone.size()) == QLatin1Char(' '))
        return TranscriptText::trimmed(b.mid(gone.size()));
    return b;
}

} // namespace TranscriptStabilisation
