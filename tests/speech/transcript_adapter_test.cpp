/*
 * Checks how recognizer results (text, a final flag and timed words) become transcript updates and
 * log lines. A ranged adapter reports each result with its own time range, shifted by the offset
 * given at construction. A cumulative adapter keeps the finished utterances between calls and puts
 * them in front of the current text, so the order of calls matters and each test builds its own
 * adapters.
 */
#include "speech/TranscriptAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

TEST(TranscriptAdapterTest, RangedUpdatesAreTrimmedTimedAndOffset)
{
    TranscriptAdapter adapter(TranscriptAdapter::Style::ranged, 10.0);
    auto out = adapter.adapt({QStringLiteral("  hello world \n"), false,
                              {{QStringLiteral("hello"), 1.25, 0.5}, {QStringLiteral("world"), 1.8, 0.4}}});
    // The offset moves the start only: 10 + 1.25 = 11.25. The duration runs from the start of the
    // first word to the end of the last, 1.8 + 0.4 - 1.25 = 0.95, so it includes the pause between
    // them; the two word lengths alone would give 0.9.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->update.text, QStringLiteral("hello world"));
    EXPECT_FALSE(out->update.isFinal);
    EXPECT_EQ(out->update.deliveryStyle, SpeechTranscriptDeliveryStyle::rangedVolatile);
    EXPECT_DOUBLE_EQ(*out->update.rangeStartSeconds, 11.25);
    EXPECT_NEAR(*out->update.rangeDurationSeconds, 0.95, 1e-9);
    EXPECT_EQ(out->logLine, QStringLiteral("analyzer final=false start=11.25 dur=0.95 text=hello world"));
}

TEST(TranscriptAdapterTest, EmptyTextIsDroppedInBothStyles)
{
    for (auto style : {TranscriptAdapter::Style::ranged, TranscriptAdapter::Style::cumulative}) {
        TranscriptAdapter adapter(style, 0);
        // White space alone counts as empty, and even a final result is dropped then.
        EXPECT_FALSE(adapter.adapt({QStringLiteral(" \n\t "), true, {}}));
        EXPECT_FALSE(adapter.adapt({QString(), false, {}}));
    }
}

TEST(TranscriptAdapterTest, InvalidTimingBecomesNone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TranscriptAdapter adapter(TranscriptAdapter::Style::ranged, 0);
    // Without words there is nothing to time, but the text is still delivered; the log writes nil
    // for both values.
    auto noWords = adapter.adapt({QStringLiteral("hi"), true, {}});
    EXPECT_FALSE(noWords->update.rangeStartSeconds);
    EXPECT_FALSE(noWords->update.rangeDurationSeconds);
    EXPECT_EQ(noWords->logLine, QStringLiteral("analyzer final=true start=nil dur=nil text=hi"));
    auto badStart = adapter.adapt({QStringLiteral("hi"), true, {{QStringLiteral("hi"), nan, 0.3}}});
    EXPECT_FALSE(badStart->update.rangeStartSeconds);
    // Start and duration are judged apart: an infinite duration is left out while the valid start
    // of 1.0 stays.
    auto badDuration = adapter.adapt({QStringLiteral("hi"), true, {{QStringLiteral("hi"), 1.0, inf}}});
    EXPECT_TRUE(badDuration->update.rangeStartSeconds);
    EXPECT_FALSE(badDuration->update.rangeDurationSeconds);
    EXPECT_FALSE(TranscriptAdapter::seconds(-0.5));
}

TEST(TranscriptAdapterTest, LogLinesShowTheFirst160CharactersAndEventsTheWholeText)
{
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText += QChar(u'a' + i % 26);
    // The family is one visible character made of three emoji and two joiners, eight UTF-16 units
    // in all.
    longText += QStringLiteral("👩‍👩‍👧");
    TranscriptAdapter adapter(TranscriptAdapter::Style::cumulative, 0);
    auto out = adapter.adapt({longText, false, {}});
    EXPECT_EQ(out->update.text, longText);
    EXPECT_EQ(out->logLine, QStringLiteral("legacy final=false text=") + longText.left(160));
    EXPECT_EQ(TranscriptAdapter::logPrefix(QStringLiteral("👩‍👩‍👧x")), QStringLiteral("👩‍👩‍👧x"));

    // A cluster at the boundary is kept whole, not cut into code units.
    const QString family = QStringLiteral("👩‍👩‍👧");
    // 159 letters and the family make exactly 160 characters but 167 UTF-16 units. A plain
    // left(160) would keep just the first half of the first emoji's surrogate pair; "bc" are
    // characters 161 and 162 and must go.
    const QString edge = QString(159, QLatin1Char('a')) + family + QStringLiteral("bc");
    EXPECT_EQ(TranscriptAdapter::logPrefix(edge), QString(159, QLatin1Char('a')) + family);
    TranscriptAdapter ranged(TranscriptAdapter::Style::ranged, 0);
    auto rangedOut = ranged.adapt({edge, true, {}});
    EXPECT_EQ(rangedOut->update.text, edge);
    EXPECT_TRUE(rangedOut->logLine.endsWith(QStringLiteral(" text=") + QString(159, QLatin1Char('a')) + family));
}

TEST(TranscriptAdapterTest, CumulativeTextGrowsAcrossUtterances)
{
    TranscriptAdapter adapter(TranscriptAdapter::Style::cumulative, 0);
    EXPECT_EQ(adapter.adapt({QStringLiteral("good"), false, {}})->update.text, QStringLiteral("good"));
    // A newer result replaces the partial of the same utterance, so "good" is not repeated. Being
    // final, this text is now kept as the start of what follows.
    EXPECT_EQ(adapter.adapt({QStringLiteral("good morning"), true, {}})->update.text, QStringLiteral("good morning"));
    auto next = adapter.adapt({QStringLiteral(" everyone "), false, {}});
    EXPECT_EQ(next->update.text, QStringLiteral("good morning everyone"));
    EXPECT_FALSE(next->update.isFinal);
    // The partial "everyone" was not kept, otherwise the word would appear twice here.
    EXPECT_EQ(adapter.adapt({QStringLiteral("everyone"), true, {}})->update.text, QStringLiteral("good morning everyone"));
}

// A long session does not make every update carry (and join) every utterance
// of the run: the oldest go once the text is long, whole utterances at a time.
TEST(TranscriptAdapterTest, CumulativeTextKeepsOnlyTheRecentUtterances)
{
    TranscriptAdapter adapter(TranscriptAdapter::Style::cumulative, 0);
    const auto utterance = [](int i) { return QStringLiteral("utterance number %1 of a long lecture").arg(i); };
    qsizetype longest = 0;
    QString last;
    for (int i = 0; i < 2000; ++i) {
        // A partial comes before every final, so a partial wrongly kept would also lengthen the
        // text.
        adapter.adapt({utterance(i).left(10), false, {}});
        last = adapter.adapt({utterance(i), true, {}})->update.text;
        longest = std::max(longest, last.size());
    }
    // Each utterance is at most 39 characters, 40 with its space, so about a hundred fit. All 2000
    // joined would be nearly 79,000 characters.
    EXPECT_LE(longest, 4100);
    EXPECT_TRUE(last.endsWith(utterance(1999)));
    EXPECT_TRUE(last.startsWith(QStringLiteral("utterance number "))) << "cut between utterances";
    EXPECT_TRUE(last.contains(utterance(1990) + QLatin1Char(' ') + utterance(1991)));
    const auto partial = adapter.adapt({QStringLiteral("and then"), false, {}});
    // One space and the eight letters and blank of "and then" make 9: a partial is added to the
    // whole kept text.
    EXPECT_EQ(partial->update.text.size(), last.size() + 9);
}
