/*
 * Covers the text helpers that compare, cut and join transcript texts, counting user-perceived
 * characters where a length matters. One group picks how much raw text can be committed; another
 * finds what a new recogniser text adds to the committed one, anchoring on a shared prefix or on
 * an overlap between the old end and the new start. The rest cover words rewritten at the seam,
 * the advance of a consumed boundary and the choice between two committed texts. Most tests run a
 * table of named cases, and the overlap search is also checked against a plain reference search.
 */
#include "viewmodel/TranscriptText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace TranscriptText;

namespace {

QString repeated(const QString& unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Distinct letters, so no accidental overlap: "abc…xyzABC…".
QString distinct(int count, int offset = 0)
{
    // There are 62 characters here, so longer texts start over: distinct(100) ends with
    // "stuvwxyzABCDEFGHIJKL", which also occurs earlier in it.
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString text;
    for (int i = 0; i < count; ++i)
        text += alphabet.at((i + offset) % alphabet.size());
    return text;
}

} // namespace

TEST(TranscriptTextTest, NormalisationCollapsesWhitespaceAndIsIdempotent)
{
    const QString once = normalizedReadableText(QStringLiteral("  hello \n\n\t\u3000 world  \n"));
    EXPECT_EQ(once, QStringLiteral("hello world"));
    EXPECT_EQ(normalizedReadableText(once), once);
    EXPECT_EQ(normalizedReadableText(QStringLiteral(" \n ")), QString());
    EXPECT_EQ(trimmed(QStringLiteral("\u00a0 x \u2029")), QStringLiteral("x"));
}

TEST(TranscriptTextTest, CountsUserPerceivedCharacters)
{
    // QString::size() would give 5 both for this text and for the flag with its exclamation mark,
    // since an accent is a code unit of its own and the flag takes four.
    EXPECT_EQ(characterCount(QStringLiteral("e\u0301te\u0301")), 3); // two of them letters with combining accents
    EXPECT_EQ(characterCount(QStringLiteral("你好。")), 3);
    EXPECT_EQ(characterCount(QStringLiteral("\U0001F1EB\U0001F1F7!")), 2); // a flag is one character
    EXPECT_EQ(wordCount(QStringLiteral("  one\ttwo\n three ")), 3);
    EXPECT_EQ(lastWord(QStringLiteral("one two  ")), QStringLiteral("two"));
    EXPECT_EQ(lastCharacter(QStringLiteral("cafe\u0301")), QStringLiteral("e\u0301"));
}

TEST(TranscriptTextTest, CommittablePrefixFollowsBoundariesAndLimits)
{
    const QString twelveWithStop = QStringLiteral("abcdefghijk.") + QStringLiteral("lmnopqrs"); // 20, stop at 12
    const QString forty = QStringLiteral("one, two three, four five six, seven ei"); // 39: no strong boundary
    // This text and the next are both 100 characters long, past the hard limit of 96, and neither
    // has a space or a strong mark. Only the comma's place decides: at 40 it is a usable cut, at
    // 20 it would commit too little, so nothing is taken unless forced.
    QString commaAt40 = distinct(39) + QStringLiteral(",") + distinct(60, 5);
    QString commaAt20 = distinct(19) + QStringLiteral(",") + distinct(80, 5);
    QString words;
    // Twenty-four rounds reach 120 characters, and trimming leaves 119. The last space within the
    // first 96 is the 95th character, and the expected prefix keeps it, as the other cases keep
    // their comma or line feed.
    while (characterCount(words) < 120)
        words += QStringLiteral("word ");
    words = trimmed(words);
    // The comma is the 41st of 120 characters. With no spaces in the text, it is the only place to
    // cut.
    const QString chinese = repeated(QStringLiteral("讲"), 40) + QStringLiteral("，") + repeated(QStringLiteral("课"), 79);

    struct Case {
        const char* name;
        QString text;
        bool force;
        QString expected;
    } cases[] = {
        {"strong boundary", twelveWithStop, false, twelveWithStop.left(12)},
        {"forced takes all", twelveWithStop, true, twelveWithStop},
        {"soft needs the hard limit", forty, false, QString()},
        {"comma at 40", commaAt40, false, commaAt40.left(40)},
        {"comma at 20 too early", commaAt20, false, QString()},
        {"comma at 20 forced", commaAt20, true, commaAt20},
        {"last space before 96", words, false, words.left(95)},
        {"full-width comma", chinese, false, chinese.left(41)},
        {"empty", QString(), true, QString()},
        {"line feed is strong", QStringLiteral("first line\nsecond"), false, QStringLiteral("first line\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(committableRawPrefix(c.text, 64, 96, c.force), c.expected) << c.name;
}

TEST(TranscriptTextTest, CommittablePrefixCountsCharactersNotCodeUnits)
{
    // 95 accented letters then a comma: the comma is the 96th character, well
    // beyond 96 code units.
    const QString accented = repeated(QStringLiteral("e\u0301"), 95) + QStringLiteral(",") + QStringLiteral("xyz");
    // Ninety-five letters of two code units each, plus the comma, make 191 code units.
    EXPECT_EQ(committableRawPrefix(accented, 64, 96, false), accented.left(191));
    // A long text is only read as far as the hard limit.
    const QString longText = QStringLiteral("Short one. ") + repeated(QStringLiteral("x"), 50'000);
    // The cut ends with the full stop; the space after it stays with the remaining text.
    EXPECT_EQ(committableRawPrefix(longText, 64, 96, false), QStringLiteral("Short one."));
}

TEST(TranscriptTextTest, IncrementalSuffixAnchorsOnPrefixOverlapOrNothing)
{
    const QString hundred = distinct(100);
    // Both restarts begin with the last 20 characters of the committed text. In the first these
    // are 20 of 40, enough to anchor on, so only the rest is new. In the second they are 20 of 90,
    // less than a third, and the whole text counts as new.
    const QString restart40 = hundred.right(20) + distinct(20, 7);
    const QString restart90 = hundred.right(20) + QStringLiteral("~").repeated(70);
    struct Case {
        const char* name;
        QString committed;
        QString current;
        QString expected;
    } cases[] = {
        {"extension", QStringLiteral("Hello there"), QStringLiteral("Hello there, friend"), QStringLiteral(", friend")},
        {"nothing committed", QString(), QStringLiteral("abc"), QStringLiteral("abc")},
        {"empty current", QStringLiteral("abc"), QString(), QString()},
        {"shared prefix of 12 or half", QStringLiteral("The lecture begins with X"), QStringLiteral("The lecture begins today"),
         QStringLiteral("today")},
        {"revision shorter than committed", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("abcdefghijklmnoXYZ"),
         QStringLiteral("XYZ")},
        {"restart overlapping the tail", hundred, restart40, restart40.mid(20)},
        {"overlap below a third", hundred, restart90, restart90},
        {"nothing shared", QStringLiteral("completely different text here"), QStringLiteral("zzzz yyyy"),
         QStringLiteral("zzzz yyyy")},
        {"short repeat of the start", distinct(30), distinct(10), distinct(10)},
        {"grown last character", QStringLiteral("cafe"), QStringLiteral("cafe\u0301 noir"), QStringLiteral(" noir")},
    };
    // When no anchor is good enough, the current text comes back whole: ten characters repeating
    // the start of thirty are treated as new speech. An accent that lands on the last committed
    // letter belongs to that letter and is not returned, so "cafe" followed by "café noir" gives "
    // noir".
    for (const Case& c : cases)
        EXPECT_EQ(rawIncrementalSuffix(c.committed, c.current), c.expected) << c.name;
}

// A text that goes on from another inside its last word rewrote that word;
// only accents added, or words after a space or a mark, go on from it.
TEST(TranscriptTextTest, ALastWordGrownIntoALongerOneIsARewrite)
{
    struct Case {
        const char* name;
        QString committed;
        QString current;
        bool grows;
        QString wordEnd; // `current` up to the end of the word at the committed text's end
    } cases[] = {
        {"a letter", QStringLiteral("Why did you sell the car"), QStringLiteral("Why did you sell the card?"), true,
         QStringLiteral("Why did you sell the card")},
        {"letters", QStringLiteral("in chapter seven"), QStringLiteral("in chapter seventy? Yes"), true,
         QStringLiteral("in chapter seventy")},
        {"digits", QStringLiteral("in chapter 7"), QStringLiteral("in chapter 70"), true, QStringLiteral("in chapter 70")},
        {"an apostrophe and letters", QStringLiteral("Why don"), QStringLiteral("Why don't you"), true,
         QStringLiteral("Why don't")},
        {"letters of another alphabet", QStringLiteral("Почему ты продал маш"), QStringLiteral("Почему ты продал машину?"),
         true, QStringLiteral("Почему ты продал машину")},
        {"a mark", QStringLiteral("Why did you sell the car"), QStringLiteral("Why did you sell the car?"), false,
         QStringLiteral("Why did you sell the car")},
        {"a word after a space", QStringLiteral("Why did you sell the car"),
         QStringLiteral("Why did you sell the car today"), false, QStringLiteral("Why did you sell the car")},
        {"a combining accent", QStringLiteral("Un cafe"), QStringLiteral("Un cafe\u0301 noir"), false,
         QStringLiteral("Un cafe\u0301")},
        {"an accent and a letter", QStringLiteral("Des cafe"), QStringLiteral("Des cafe\u0301s"), true,
         QStringLiteral("Des cafe\u0301s")},
        {"a script without spaces", QStringLiteral("你为什么选择"), QStringLiteral("你为什么选择这个方向"), false,
         QStringLiteral("你为什么选择")},
        {"another text", QStringLiteral("Why did you sell the car"), QStringLiteral("Where do you live"), false, QString()},
    };
    // An accent alone lengthens the last letter without growing the word, but the word's end moves
    // past it, from 7 to 8 code units in "Un cafe". In Chinese text, added characters do not count
    // as growth; otherwise nearly every continuation would look like a rewrite.
    for (const Case& c : cases) {
        EXPECT_EQ(growsLastWord(c.committed, c.current), c.grows) << c.name;
        // A null wordEnd marks the row whose texts do not continue each other, where the committed
        // length points at nothing meaningful in the current text.
        if (!c.wordEnd.isNull()) {
            EXPECT_EQ(c.current.left(endOfWordAt(c.current, c.committed.size())), c.wordEnd) << c.name;
        }
    }
    // Positions are gaps between characters. Those before the first and after the last have a
    // letter on one side only, so they are not inside the word.
    EXPECT_FALSE(isInsideWord(QStringLiteral("car"), 0));
    EXPECT_FALSE(isInsideWord(QStringLiteral("car"), 3));
    EXPECT_TRUE(isInsideWord(QStringLiteral("car"), 1));
}

TEST(TranscriptTextTest, OverlapIsTheLongestMeaningfulOne)
{
    // committed ends with "abcabc", current starts with "abcabcabc…": both 3 and 6 overlap; the longest wins.
    const Characters committed(QStringLiteral("xxxxabcabc"));
    const Characters current(QStringLiteral("abcabcabcZ"));
    EXPECT_EQ(longestMeaningfulSuffixPrefixOverlap(committed, current, 3), 6);
    // An overlap made mostly of spaces does not count.
    const Characters spaced(QStringLiteral("ab    "));
    const Characters next(QStringLiteral("    ab"));
    // Six characters overlap here, "ab" and four spaces, but trimmed they are only two, below the
    // minimum of three.
    EXPECT_EQ(longestMeaningfulSuffixPrefixOverlap(Characters(QStringLiteral("zz ab    ")), Characters(QStringLiteral("ab    cd")), 3),
              std::nullopt);
    // The overlap is four spaces and trims to nothing, so even a minimum of one rejects it.
    EXPECT_EQ(longestMeaningfulSuffixPrefixOverlap(spaced, next, 1), std::nullopt);
    // A minimum below one is refused outright, although these two texts do overlap. The next line
    // fails for another reason: a text of two characters cannot hold an overlap of three.
    EXPECT_EQ(longestMeaningfulSuffixPrefixOverlap(committed, current, 0), std::nullopt);
    EXPECT_EQ(longestMeaningfulSuffixPrefixOverlap(committed, Characters(QStringLiteral("ab")), 3), std::nullopt);
}

TEST(TranscriptTextTest, OverlapMatchesTheDirectSearch)
{
    // The linear search against the plain one, over texts with many repeats.
    auto direct = [](const Characters& a, const Characters& b, qsizetype minimum) -> std::optional<qsizetype> {
        const qsizetype shorter = std::min(a.size(), b.size());
        if (a.size() == 0 || b.size() == 0 || minimum < 1 || shorter < minimum)
            return std::nullopt;
        // Running from the longest length down makes the first hit the longest one. A match that
        // is mostly spaces does not end the search, as a shorter one may still pass.
        for (qsizetype length = shorter; length >= minimum; --length) {
            bool equal = true;
            for (qsizetype i = 0; i < length && equal; ++i)
                equal = a.chars[size_t(a.size() - length + i)] == b.chars[size_t(i)];
            // The minimum applies to the trimmed overlap, while the length returned includes its
            // spaces.
            if (equal && characterCount(trimmed(b.left(length))) >= minimum)
                return length;
        }
        return std::nullopt;
    };
    // The fixed seed gives the same 400 rounds on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition.
    quint32 seed = 7;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 400; ++round) {
        QString a, b;
        const int lengthA = 1 + int(next() % 30), lengthB = 1 + int(next() % 30);
        // Only two letters and a space are drawn, so repeats, competing overlaps and overlaps full
        // of spaces turn up often in texts of 1 to 30 characters.
        for (int i = 0; i < lengthA; ++i)
            a += QLatin1Char("ab "[next() % 3]);
        for (int i = 0; i < lengthB; ++i)
            b += QLatin1Char("ab "[next() % 3]);
        const Characters ca(a), cb(b);
        // The range is 0 to 5, so the refused minimum of zero is compared as well.
        const qsizetype minimum = qsizetype(next() % 6);
        EXPECT_EQ(longestMeaningfulSuffixPrefixOverlap(ca, cb, minimum), direct(ca, cb, minimum))
            << a.toStdString() << " | " << b.toStdString() << " | " << minimum;
    }
}

TEST(TranscriptTextTest, BoundaryAdvanceCutsTheUnconsumedTail)
{
    // The delta has three characters and two were consumed, so one is cut from the end of the
    // source. With everything consumed, nothing is cut.
    EXPECT_EQ(advancedTranscriptBoundary(QStringLiteral("abcdef"), QStringLiteral("def"), QStringLiteral("de")),
              QStringLiteral("abcde"));
    EXPECT_EQ(advancedTranscriptBoundary(QStringLiteral("abcdef"), QStringLiteral("def"), QStringLiteral("def")),
              QStringLiteral("abcdef"));
    EXPECT_EQ(advancedTranscriptBoundary(QString(), QStringLiteral("x"), QString()), QString());
    EXPECT_EQ(advancedTranscriptBoundary(QStringLiteral("abc"), QString(), QString()), QStringLiteral("abc"));
    // The delta reaches beyond the source: the consumed part is the boundary.
    EXPECT_EQ(advancedTranscriptBoundary(QStringLiteral("abc"), QStringLiteral("xyzabc"), QStringLiteral("xy")),
              QStringLiteral("xy"));
    // The cut follows characters and trims.
    EXPECT_EQ(advancedTranscriptBoundary(QStringLiteral("Is it? And "), QStringLiteral("Is it? And"), QStringLiteral("Is it?")),
              QStringLiteral("Is it?"));
    // The unconsumed "ée" is two characters but three code units, because its é is written with a
    // combining accent. Two characters are cut from the eight of the source, leaving six.
    EXPECT_EQ(advancedTranscriptBoundary(QStringLiteral("caf\u00e9 ne\u0301e"), QStringLiteral("ne\u0301e"), QStringLiteral("n")),
              QStringLiteral("caf\u00e9 n"));
}

TEST(TranscriptTextTest, PreferredCommittedTextIsTheLongerExistingOnATie)
{
    // Both texts are trimmed before they are compared. A tie keeps the existing text, the opposite
    // of longerStablePrefix, where the new one wins.
    EXPECT_EQ(preferredLectureCommittedText(QStringLiteral(" abc "), QStringLiteral("xyz")), QStringLiteral("abc"));
    EXPECT_EQ(preferredLectureCommittedText(QStringLiteral("abc"), QStringLiteral("abcd")), QStringLiteral("abcd"));
    EXPECT_EQ(preferredLectureCommittedText(QString(), QStringLiteral(" x ")), QStringLiteral("x"));
    EXPECT_EQ(preferredLectureCommittedText(QStringLiteral("x"), QStringLiteral("  ")), QStringLiteral("x"));
    // Two characters with accents outnumber three code units.
    EXPECT_EQ(preferredLectureCommittedText(QStringLiteral("abc"), QStringLiteral("e\u0301e\u0301")), QStringLiteral("abc"));
}
