/*
 * Cuts, counts and compares transcript texts by grapheme cluster while working on code-unit
 * offsets underneath. Questions about one place in a text ask Qt's boundary finder about a short
 * window, and some fall back to the whole text when the window may mislead. To find what is new, a
 * plain prefix test comes first and the full lists of characters are built only when it fails;
 * then a shared beginning is tried, and for raw suffixes an overlap of tail and head. No state is
 * kept between calls.
 */
#include "viewmodel/TranscriptText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace TranscriptText {

namespace {

// Character boundaries depend only on a little context, so the hot paths ask
// a window of the text instead of segmenting a long transcript whole.
constexpr qsizetype contextUnits = 64;

bool isBoundaryAt(const QString& text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    // The finder takes the window's own edges for boundaries, so 8 units after the position are
    // included to let it see what follows.
    const qsizetype start = std::max<qsizetype>(0, position - contextUnits);
    const qsizetype end = std::min<qsizetype>(text.size(), position + 8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start, end - start);
    finder.setPosition(position - start);
    return finder.isAtBoundary();
}

// Where the last `count` characters of `text` start; 0 when it has no more than that.
qsizetype startOfLastCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return text.size();
    const qsizetype window = count * 8 + contextUnits;
    const qsizetype start = text.size() > window ? text.size() - window : 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start, text.size() - start);
    finder.toEnd();
    qsizetype found = 0;
    qsizetype position = finder.position();
    while (found < count) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        position = previous;
        ++found;
    }
    // A start within the first 64 units of a cut window is not trusted, since the window may have
    // begun inside a character; the text is then segmented whole. With `start` at 0 the window was
    // the whole text and the result holds.
    if (found == count && (start == 0 || position > contextUnits))
        return start + position;
    if (start == 0)
        return 0;
    Characters all(text); // characters longer than the window allows for
    if (all.size() <= count)
        return 0;
    return text.size() - all.from(all.size() - count).size();
}

bool isStrongBoundary(QStringView c)
{
    if (c.size() != 1)
        return false;
    switch (c.front().unicode()) {
    case '.': case '!': case '?': case ';': case '\n':
    case 0x3002: case 0xFF01: case 0xFF1F: case 0xFF1B:
        return true;
    default:
        return false;
    }
}

bool isSoftBoundary(QStringView c)
{
    if (c.size() != 1)
        return false;
    switch (c.front().unicode()) {
    case ',': case ' ': case 0xFF0C: case 0x3001:
        return true;
    default:
        return false;
    }
}

// The characters of the first part of `text` that may decide a cut at `hardLimit`.
struct CutWalk {
    // Cuts are code-unit offsets just past the boundary character, -1 while none is found.
    qsizetype lastStrong = -1;
    qsizetype lastAny = -1;
    bool reachedLimit = false;
    qsizetype stopPosition = 0;
};

CutWalk walkForCut(QStringView text, qsizetype preferredLength, qsizetype hardLimit)
{
    CutWalk walk;
    // A soft boundary has to leave a piece of some size: preferred 80 asks for 40 characters,
    // preferred 20 for 12. Strong ones count at any length.
    const qsizetype minimumSoft = std::max<qsizetype>(12, preferredLength / 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    qsizetype n = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QStringView c = text.sliced(start, end - start);
        ++n;
        if (isStrongBoundary(c)) {
            walk.lastStrong = end;
            walk.lastAny = end;
        } else if (isSoftBoundary(c) && n >= minimumSoft) {
            walk.lastAny = end;
        }
        start = end;
        // Checked after the character is judged, so a boundary at exactly the limit still counts,
        // and a text of exactly that many characters has reached it.
        if (n >= hardLimit) {
            walk.reachedLimit = true;
            break;
        }
    }
    walk.stopPosition = start;
    return walk;
}

} // namespace

// The views are cut from the member `text`, not from `source`, and stay usable only while that
// member is left unchanged.
Characters::Characters(const QString& source)
    : text(source)
{
    if (text.isEmpty())
        return;
    chars.reserve(size_t(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        chars.push_back(QStringView(text).sliced(start, end - start));
        start = end;
    }
}

QString Characters::from(qsizetype index) const
{
    if (index >= size())
        return {};
    if (index <= 0)
        return text;
    return text.mid(chars[size_t(index)].data() - text.constData());
}

QString Characters::left(qsizetype count) const
{
    if (count >= size())
        return text;
    if (count <= 0)
        return {};
    return text.left(chars[size_t(count)].data() - text.constData());
}

bool isWhitespace(QStringView character)
{
    if (character.isEmpty())
        return false;
    // White_Space: the separators, the C0 spaces and NEL.
    const char32_t c = character.front().unicode();
    return character.front().isSpace() || c == 0x85 || (c >= 0x09 && c <= 0x0D);
}

QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(QStringView(text).sliced(start, 1)))
        ++start;
    while (end > start && isWhitespace(QStringView(text).sliced(end - 1, 1)))
        --end;
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

QString normalizedReadableText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (isWhitespace(QStringView(&c, 1))) {
            // Stays false until something was written, which drops leading whitespace; a space
            // still pending at the end is not written either. "  a   b " becomes "a b".
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) {
            result += QLatin1Char(' ');
            pendingSpace = false;
        }
        result += c;
    }
    return result;
}

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qsizetype wordCount(const QString& text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = isWhitespace(QStringView(&c, 1));
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

QString lastWord(const QString& text)
{
    const QString t = trimmed(text);
    qsizetype start = t.size();
    while (start > 0 && !isWhitespace(QStringView(t).sliced(start - 1, 1)))
        --start;
    return t.mid(start);
}

// The view points into `text`, so the caller must keep that string alive and unchanged while using
// it.
QStringView lastCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    const qsizetype start = startOfLastCharacters(text, 1);
    return QStringView(text).sliced(start);
}

// Compares code units first and then steps back to a place where both texts have a boundary.
// "cafe" against the same letters with a combining accent agrees in 4 units, but the accent
// belongs to the "e", so the result is 3. A surrogate pair split by the comparison is left out in
// the same way.
qsizetype commonPrefixUnits(const QString& a, const QString& b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype units = 0;
    while (units < limit && a.at(units) == b.at(units))
        ++units;
    // A character agrees only when it ends at a character boundary in both texts.
    while (units > 0 && !(isBoundaryAt(a, units) && isBoundaryAt(b, units)))
        --units;
    return units;
}

qsizetype characterCountUpTo(QStringView text, qsizetype limit)
{
    if (text.isEmpty() || limit <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (count < limit && finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString excerpt(const QString& text, qsizetype count)
{
    const qsizetype window = count * 8 + contextUnits;
    if (text.size() <= count)
        return text;
    const QString head = text.size() > window ? text.left(window) : text;
    return Characters(head).left(count);
}

// Unlike the strong boundaries of the cut, a line break does not count here.
bool isSentenceTerminator(QStringView c)
{
    if (c.size() != 1)
        return false;
    switch (c.front().unicode()) {
    case '?': case '.': case '!': case ';':
    case 0xFF1F: case 0x3002: case 0xFF01: case 0xFF1B:
        return true;
    default:
        return false;
    }
}

std::optional<qsizetype> longestMeaningfulSuffixPrefixOverlap(const Characters& committed, const Characters& current,
                                                              qsizetype minimumLength)
{
    const qsizetype n = committed.size();
    const qsizetype m = current.size();
    if (n == 0 || m == 0 || minimumLength < 1 || std::min(n, m) < minimumLength)
        return std::nullopt;

    // Prefix function over current, a separator, committed: the borders of the
    // whole are exactly the lengths where committed ends as current begins.
    const qsizetype total = m + 1 + n;
    auto at = [&](qsizetype i) -> std::optional<QStringView> {
        if (i < m)
            return current.chars[size_t(i)];
        if (i == m)
            return std::nullopt;
        return committed.chars[size_t(i - m - 1)];
    };
    // The separator equals nothing, itself included, so no match runs across it and the final
    // border is never longer than either text; the lookups by `length - 1` below depend on that.
    auto same = [&](qsizetype i, qsizetype j) {
        const auto a = at(i);
        const auto b = at(j);
        return a && b && *a == *b;
    };
    std::vector<qsizetype> border(size_t(total), 0);
    for (qsizetype i = 1; i < total; ++i) {
        qsizetype k = border[size_t(i - 1)];
        // On a mismatch the next shorter border is tried instead of starting over, which keeps the
        // pass linear. For current "abx" and committed "cab" the last entry is 2, the shared "ab".
        while (k > 0 && !same(i, k))
            k = border[size_t(k - 1)];
        if (same(i, k))
            ++k;
        border[size_t(i)] = k;
    }

    // Whitespace at the two ends of current's first L characters.
    qsizetype leading = 0;
    while (leading < m && isWhitespace(current.chars[size_t(leading)]))
        ++leading;
    std::vector<qsizetype> trailingRun(size_t(m), 0);
    for (qsizetype i = 0; i < m; ++i)
        trailingRun[size_t(i)] = isWhitespace(current.chars[size_t(i)]) ? (i > 0 ? trailingRun[size_t(i - 1)] : 0) + 1 : 0;

    // Walks from the longest border to ever shorter ones. As `minimumLength` is at least 1, a
    // border of 0 ends the loop before it is used as an index.
    for (qsizetype length = border[size_t(total - 1)]; length >= minimumLength; length = border[size_t(length - 1)]) {
        const qsizetype lead = std::min(leading, length);
        // An overlap of whitespace alone counts as 0, else the same spaces would be subtracted at
        // both ends. With a minimum of 3, " ab " has length 4 but 2 meaningful characters and is
        // passed over.
        const qsizetype meaningful = lead == length ? 0 : length - lead - trailingRun[size_t(length - 1)];
        if (meaningful >= minimumLength)
            return length;
    }
    return std::nullopt;
}

namespace {

// The characters two texts share at their beginning, when they are enough to
// take one text for a revision of the other: at least 12, and half the shorter.
std::optional<qsizetype> trustedSharedCharacters(const Characters& a, const Characters& b)
{
    qsizetype common = 0;
    const qsizetype shorter = std::min(a.size(), b.size());
    while (common < shorter && a.chars[size_t(common)] == b.chars[size_t(common)])
        ++common;
    // A shorter text of 40 characters needs 20 shared; one under 12 can never qualify.
    if (common >= std::max<qsizetype>(12, shorter / 2))
        return common;
    return std::nullopt;
}

} // namespace

std::optional<qsizetype> rewrittenAfterUnits(const QString& committed, const QString& current)
{
    if (committed.isEmpty() || current.isEmpty() || current.startsWith(committed))
        return std::nullopt;
    const Characters a(committed);
    const Characters b(current);
    const std::optional<qsizetype> common = trustedSharedCharacters(a, b);
    // "we will meet on Monday" and "we will meet on Tuesday" share 16 characters, above the 12
    // asked for, so the rewrite starts at unit 16. A current text that is all shared has rewritten
    // nothing.
    if (!common || *common >= b.size())
        return std::nullopt;
    return b.left(*common).size();
}

QString rawIncrementalSuffix(const QString& committed, const QString& current)
{
    if (current.isEmpty())
        return {};
    if (committed.isEmpty())
        return current;
    // Settles a growing text without building character lists; the boundary test keeps a new
    // combining mark from being returned as text of its own.
    if (current.startsWith(committed) && isBoundaryAt(current, committed.size()))
        return current.mid(committed.size());

    const Characters a(committed);
    const Characters b(current);
    if (current.startsWith(committed))
        return b.from(a.size()); // the committed text's last character grew (a combining mark)
    if (const std::optional<qsizetype> common = trustedSharedCharacters(a, b))
        return b.from(*common);
    const qsizetype shorter = std::min(a.size(), b.size());
    // A shorter text of 60 characters asks for an overlap of 20, one of 30 for 16, and one of 10
    // for all 10, as the outer minimum keeps the demand within reach.
    const qsizetype minimum = std::min(std::max<qsizetype>(16, shorter / 3), shorter);
    const auto overlap = longestMeaningfulSuffixPrefixOverlap(a, b, minimum);
    if (!overlap)
        return current;
    return b.from(*overlap);
}

QString incrementalSuffix(const QString& previous, const QString& current)
{
    const QString p = trimmed(previous);
    const QString c = trimmed(current);
    if (c.isEmpty())
        return {};
    if (p.isEmpty())
        return c;
    if (c.startsWith(p) && isBoundaryAt(c, p.size()))
        return trimmed(c.mid(p.size()));
    const Characters a(p);
    const Characters b(c);
    if (c.startsWith(p))
        return trimmed(b.from(a.size()));
    // No trust threshold here: even a few shared characters are taken off, so "see you" then "see
    // me" gives "me". A current text that is a mere beginning of the previous one gives nothing.
    qsizetype common = 0;
    while (common < a.size() && common < b.size() && a.chars[size_t(common)] == b.chars[size_t(common)])
        ++common;
    return common < b.size() ? trimmed(b.from(common)) : QString();
}

QString committableRawPrefix(const QString& text, qsizetype preferredLength, qsizetype hardLimit, bool force)
{
    if (text.isEmpty())
        return {};
    // Only the first hardLimit characters matter; walk a window of the text
    // when it is long and the whole text when the window is not enough.
    const qsizetype window = hardLimit * 8 + contextUnits;
    CutWalk walk;
    if (text.size() > window) {
        walk = walkForCut(QStringView(text).first(window), preferredLength, hardLimit);
        // When the walk stops within 8 units of the window's edge, its last character may have
        // been cut short, so the whole text is walked instead.
        if (!walk.reachedLimit || walk.stopPosition >= window - 8)
            walk = walkForCut(text, preferredLength, hardLimit);
    } else {
        walk = walkForCut(text, preferredLength, hardLimit);
    }
    if (walk.reachedLimit) {
        const qsizetype cut = walk.lastStrong >= 0 ? walk.lastStrong : walk.lastAny;
        if (cut >= 0)
            return text.left(cut);
        // Forcing gives the whole text, not just its first `hardLimit` characters.
        return force ? text : QString();
    }
    if (force)
        return text;
    if (walk.lastStrong >= 0)
        return text.left(walk.lastStrong);
    return {};
}

QString advancedTranscriptBoundary(const QString& source, const QString& rawDelta, const QString& consumeSuffix)
{
    const QString s = trimmed(source);
    const QString d = trimmed(rawDelta);
    const QString c = trimmed(consumeSuffix);
    if (s.isEmpty())
        return {};
    const qsizetype deltaLength = characterCount(d);
    const qsizetype consumedLength = characterCount(c);
    if (d.isEmpty() || deltaLength < consumedLength)
        return s;
    // Only lengths are compared, so the delta must really be the tail of the source. For source
    // "one two three", delta "two three" and consumed "two", 9 - 3 = 6 characters are taken off
    // the end, which leaves "one two".
    const qsizetype remaining = deltaLength - consumedLength;
    if (remaining <= 0)
        return s;
    const qsizetype start = startOfLastCharacters(s, remaining);
    if (start > 0)
        return trimmed(s.left(start));
    // What is left unconsumed reaches back to the start of the source, so just the consumed text
    // remains as the boundary.
    return c;
}

namespace {

// Scripts written without spaces between words, where the word rules would
// join a whole run of letters ("Thai") or every letter stands alone.
bool isUnspacedScript(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han: case QChar::Script_Hiragana: case QChar::Script_Katakana: case QChar::Script_Thai:
    case QChar::Script_Lao: case QChar::Script_Khmer: case QChar::Script_Myanmar: case QChar::Script_Tibetan:
        return true;
    default:
        return false;
    }
}

// `position` must be at least 1. Joins a surrogate pair so that script and category are looked up
// for the real character; a lone half is returned as it is.
char32_t scalarBefore(const QString& text, qsizetype position)
{
    const QChar c = text.at(position - 1);
    if (c.isLowSurrogate() && position >= 2 && text.at(position - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(position - 2), c);
    return c.unicode();
}

// A window of `text` around `position` for the word rules, never splitting a
// surrogate pair; its first code unit.
qsizetype wordWindowStart(const QString& text, qsizetype position)
{
    qsizetype start = std::max<qsizetype>(0, position - contextUnits);
    if (start > 0 && text.at(start).isLowSurrogate())
        --start;
    return start;
}

qsizetype wordWindowEnd(const QString& text, qsizetype position)
{
    qsizetype end = std::min<qsizetype>(text.size(), position + 2 * contextUnits);
    if (end < text.size() && text.at(end).isLowSurrogate())
        ++end;
    return end;
}

} // namespace

bool isInsideWord(const QString& text, qsizetype position)
{
    // The character before the position alone decides the script, so a place after a Han character
    // is never inside a word, whatever follows.
    if (position <= 0 || position >= text.size() || isUnspacedScript(scalarBefore(text, position)))
        return false;
    const qsizetype start = wordWindowStart(text, position);
    const qsizetype end = wordWindowEnd(text, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.constData() + start, end - start);
    finder.setPosition(position - start);
    return !finder.isAtBoundary();
}

qsizetype endOfWordAt(const QString& text, qsizetype position)
{
    if (!isInsideWord(text, position))
        return position;
    const qsizetype start = wordWindowStart(text, position);
    const qsizetype end = wordWindowEnd(text, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.constData() + start, end - start);
    finder.setPosition(position - start);
    const qsizetype next = finder.toNextBoundary();
    // A word running past the window is taken to end at the window's edge.
    return next < 0 ? end : start + next;
}

bool growsLastWord(const QString& committed, const QString& current)
{
    if (committed.isEmpty() || !current.startsWith(committed))
        return false;
    const qsizetype from = committed.size();
    // "car" to "car park" has a word boundary right at the old end, so the range is empty and
    // nothing grew; "car" to "cars" leaves the "s", which is no mark.
    const qsizetype to = endOfWordAt(current, from);
    // Combining marks alone are the same word with its accents.
    for (qsizetype i = from; i < to; ++i) {
        if (current.at(i).isHighSurrogate())
            continue; // judged with its low half
        const QChar::Category category = QChar::category(scalarBefore(current, i + 1));
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
            return true;
    }
    return false;
}

QString preferredLectureCommittedText(const QString& existing, const QString& incoming)
{
    const QString a = trimmed(existing);
    const QString b = trimmed(incoming);
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return characterCount(b) > characterCount(a) ? b : a;
}

} // namespace TranscriptText
