/*
 * Exercises the pure functions that decide which part of a changing transcript can be treated as
 * settled. Successive recogniser texts are compared by shared prefix, which yields either a reset
 * or a stable prefix plus a volatile tail. Final segments go into a list ordered by start, where
 * newer ones replace those they overlap and the oldest fall out. The segments dropped there are
 * then used to shorten a boundary text, so that it still lines up with what remains.
 */
#include "viewmodel/TranscriptStabilisation.h"

#include <gtest/gtest.h>

using namespace TranscriptStabilisation;

namespace {

// Each segment's text is its start printed as a number; the tests that use this compare starts
// only.
std::vector<TranscriptSegment> segments(std::initializer_list<std::pair<double, double>> spans)
{
    std::vector<TranscriptSegment> result;
    for (const auto& [start, duration] : spans)
        result.push_back({start, duration, QString::number(start)});
    return result;
}

std::vector<double> starts(const std::vector<TranscriptSegment>& list)
{
    std::vector<double> result;
    for (const TranscriptSegment& s : list)
        result.push_back(s.start);
    return result;
}

} // namespace

TEST(TranscriptStabilisationTest, SharedPrefixCountsCharactersOverTheLongerText)
{
    // Two shared characters over the longer length of four give 0.5, here and for "ab" against
    // "abcd". Two empty texts give 0 instead of dividing zero by zero.
    EXPECT_DOUBLE_EQ(sharedPrefixRatio(QStringLiteral("abcd"), QStringLiteral("abxy")), 0.5);
    EXPECT_DOUBLE_EQ(sharedPrefixRatio(QString(), QString()), 0.0);
    EXPECT_DOUBLE_EQ(sharedPrefixRatio(QStringLiteral("ab"), QStringLiteral("abcd")), 0.5);
    // "e" + combining acute is one character, and it differs from a plain "e".
    EXPECT_DOUBLE_EQ(sharedPrefixRatio(QStringLiteral("ae\u0301"), QStringLiteral("aex")), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(sharedPrefixRatio(QStringLiteral("ae\u0301b"), QStringLiteral("ae\u0301c")), 2.0 / 3.0);
}

TEST(TranscriptStabilisationTest, CumulativeResetOnlyForAShorterMostlyDifferentText)
{
    struct Case {
        const char* previous;
        const char* current;
        bool reset;
    } cases[] = {
        {"what is your name and where", "tell me", true},
        {"what is your name and where", "what is your", false}, // shares more than 35 %
        {"abcdefghij", "abcxxxxxxx", false},                    // same length
        {"abc", "xyzxyz", false},                               // growth
        {"", "abc", false},
        {"abc", "", false},
        {"  same   text ", "same text", false},                 // equal once whitespace is normalised
    };
    // Both conditions are needed for a reset. "abcxxxxxxx" shares only 3 of 10 characters, under
    // 35 %, and is spared by its equal length alone; "what is your" is shorter but shares 12 of
    // 27, about 44 %.
    for (const Case& c : cases)
        EXPECT_EQ(shouldResetCumulativeTranscriptState(QString::fromUtf8(c.previous), QString::fromUtf8(c.current)), c.reset)
            << c.previous << " -> " << c.current;
}

TEST(TranscriptStabilisationTest, StablePrefixStopsAtTheLastMarkOrHoldsBackTheLastWord)
{
    // The two texts share "we will talk about", which has no mark, so its last word is held back
    // because it may still change. In the next pair the shared part is "Hello, how are " and the
    // cut falls after the comma.
    EXPECT_EQ(cumulativeStablePrefix(QStringLiteral("we will talk about"), QStringLiteral("we will talk about the budget")),
              QStringLiteral("we will talk"));
    EXPECT_EQ(cumulativeStablePrefix(QStringLiteral("Hello, how are you"), QStringLiteral("Hello, how are they")),
              QStringLiteral("Hello,"));
    EXPECT_EQ(cumulativeStablePrefix(QString(), QStringLiteral("anything at all here")), QString());
    EXPECT_EQ(cumulativeStablePrefix(QStringLiteral("xyz"), QStringLiteral("abc")), QString());
    // Three words without a mark are too few to settle anything, while four give the first three.
    // The full-width colon further down does not count as a mark: that text is cut at its last
    // word, not after the colon.
    EXPECT_EQ(stableBoundaryPrefix(QStringLiteral("one two three")), QString());
    EXPECT_EQ(stableBoundaryPrefix(QStringLiteral("你好，今天我们")), QStringLiteral("你好，"));
    EXPECT_EQ(stableBoundaryPrefix(QStringLiteral("time：now is the hour")), QStringLiteral("time：now is the"));
}

TEST(TranscriptStabilisationTest, StableTextNeverShrinksAndTheTailIsTheRest)
{
    EXPECT_EQ(longerStablePrefix(QStringLiteral("Hello, how"), QString()), QStringLiteral("Hello, how"));
    EXPECT_EQ(longerStablePrefix(QString(), QStringLiteral(" Hello, ")), QStringLiteral("Hello,"));
    EXPECT_EQ(longerStablePrefix(QStringLiteral("Hello, how"), QStringLiteral("Hello,")), QStringLiteral("Hello, how"));
    // On equal length the new text wins; a longer existing text stays even when the new one shares
    // nothing with it.
    EXPECT_EQ(longerStablePrefix(QStringLiteral("abc"), QStringLiteral("xyz")), QStringLiteral("xyz"));
    EXPECT_EQ(longerStablePrefix(QStringLiteral("abcd"), QStringLiteral("xyz")), QStringLiteral("abcd"));
    EXPECT_EQ(remainingVolatileText(QStringLiteral("Hello, how are you"), QStringLiteral("Hello,")),
              QStringLiteral("how are you"));
    // Blank pieces are skipped rather than joined, so they leave no double spaces.
    EXPECT_EQ(normalizedTranscript({QStringLiteral(" a "), QString(), QStringLiteral("  "), QStringLiteral("b  c")}),
              QStringLiteral("a b c"));
}

TEST(TranscriptStabilisationTest, FinalSegmentsReplaceRevisionsAndKeepTheirWindow)
{
    // The inferred start is the last segment's start plus its duration, with at least 0.25 s
    // added: 10 + 0.1 becomes 10.25, while 10 + 2 is 12. An empty list counts as ending at 0.
    EXPECT_DOUBLE_EQ(inferredSegmentStart({}), 0.25);
    EXPECT_DOUBLE_EQ(inferredSegmentStart(segments({{10, 0.1}})), 10.25);
    EXPECT_DOUBLE_EQ(inferredSegmentStart(segments({{10, 2}})), 12);

    // The existing segment covers 5 to 8. One starting at 7 overlaps and replaces it; one starting
    // at 8 only touches it, so both stay.
    auto finals = segments({{5, 3}});
    upsertFinalSegment(finals, {7, 1, QStringLiteral("overlapping")});
    EXPECT_EQ(starts(finals), (std::vector<double>{7}));
    finals = segments({{5, 3}});
    upsertFinalSegment(finals, {8, 1, QStringLiteral("touching")});
    EXPECT_EQ(starts(finals), (std::vector<double>{5, 8}));
    upsertFinalSegment(finals, {5.05, 0, QStringLiteral("same stretch")});
    EXPECT_EQ(starts(finals), (std::vector<double>{5.05, 8}));
    upsertFinalSegment(finals, {1, 0.5, QStringLiteral("earlier")});
    EXPECT_EQ(starts(finals), (std::vector<double>{1, 5.05, 8}));

    // Once a segment from 200 to 201 arrives, the one from 19 to 20 is too old and the one from 20
    // to 21 is just kept. The dropped segments come back in order, the form
    // boundaryAfterDroppingSegments takes.
    finals = segments({{10, 1}, {19, 1}, {20, 1}, {30, 1}});
    const auto dropped = upsertFinalSegment(finals, {200, 1, QStringLiteral("late")});
    EXPECT_EQ(starts(dropped), (std::vector<double>{10, 19}));
    EXPECT_EQ(starts(finals), (std::vector<double>{20, 30, 200}));

    finals.clear();
    // The segments are 0.1 s apart and 0.05 s long, so none replaces another, and all 450 lie
    // within 45 s. Only the size limit can drop any: the first 50 go and number 50 becomes the
    // front.
    for (int i = 0; i < 450; ++i)
        upsertFinalSegment(finals, {i * 0.1, 0.05, QStringLiteral("s")});
    EXPECT_EQ(finals.size(), maximumSegments);
    EXPECT_DOUBLE_EQ(finals.front().start, 50 * 0.1);
}

TEST(TranscriptStabilisationTest, BoundaryKeepsItsPlaceWhenOlderSegmentsDrop)
{
    const std::vector<TranscriptSegment> dropped{{0, 1, QStringLiteral("First question?")},
                                                 {3, 1, QStringLiteral(" Second one? ")}};
    struct Case {
        QString boundary;
        QString expected;
    } cases[] = {
        {QStringLiteral("First question? Second one? Third? And"), QStringLiteral("Third? And")},
        {QStringLiteral("First question? Second one?"), QString()},
        {QStringLiteral("First question?"), QString()},
        {QString(), QString()},
        {QStringLiteral("Unrelated text"), QStringLiteral("Unrelated text")},
        // Agrees only up to the middle of a word of the dropped text: not aligned.
        {QStringLiteral("First question? Second ones"), QStringLiteral("First question? Second ones")},
    };
    // The dropped texts join to "First question? Second one?". A boundary that goes on from there
    // keeps its rest, one that ends at or before that point becomes empty, and one that does not
    // line up stays as it was.
    for (const Case& c : cases)
        EXPECT_EQ(boundaryAfterDroppingSegments(c.boundary, dropped), c.expected) << c.boundary.toStdString();
}
