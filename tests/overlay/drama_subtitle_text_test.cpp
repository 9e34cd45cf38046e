/*
 * Checks the text rules behind the two subtitle lines, without a view or a model. The first suite
 * feeds one string at a time to the function that cuts a text down to its newest sentence,
 * finished or not. The second test passes a heard text, its translation and the paused flag
 * together, and expects each line cut by the same rule, or placeholders when neither has anything
 * to show.
 */
#include "overlay/DramaSubtitleText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct ChunkCase {
    // Becomes the test's name suffix, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    QString text;
    // Expected result; a null QString here compares equal to an empty one.
    QString chunk;
};

class LatestSubtitleChunk : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(LatestSubtitleChunk, NewestSentence)
{
    EXPECT_EQ(latestSubtitleChunk(GetParam().text), GetParam().chunk);
}

// A closing mark belongs to the sentence before it, so text ending in a mark yields that whole
// sentence, while anything after the last mark wins even if it is one letter. A "." is passed over
// only between two digits: "3.5 million" stays whole, but "a.5 ok" gives "5 ok". The full-width
// stop has no such exception.
INSTANTIATE_TEST_SUITE_P(
    Texts, LatestSubtitleChunk,
    ::testing::Values(
        ChunkCase{"UnfinishedTail", QStringLiteral("Hello. How are"), QStringLiteral("How are")},
        ChunkCase{"MarkStaysWithItsSentence", QStringLiteral("Hello. How are you?"), QStringLiteral("How are you?")},
        ChunkCase{"LineFeedIsASpace", QStringLiteral("Hello.\nBye"), QStringLiteral("Bye")},
        ChunkCase{"ChineseTail", QStringLiteral("等一下。你好吗？我"), QStringLiteral("我")},
        ChunkCase{"ChineseMarks", QStringLiteral("等一下。你好吗？"), QStringLiteral("你好吗？")},
        ChunkCase{"Blank", QStringLiteral(" \n\t \n"), QString()},
        ChunkCase{"Empty", QString(), QString()},
        ChunkCase{"OnlyFullStops", QStringLiteral("..."), QStringLiteral(".")},
        ChunkCase{"EveryMark", QStringLiteral("a! b！ c; d； e? f"), QStringLiteral("f")},
        // Spaces are halved in one pass, line feeds first: three spaces stay two.
        ChunkCase{"SpacesHalvedOnce", QStringLiteral("Done. one\n  two"), QStringLiteral("one  two")},
        // A decimal point is not a sentence end; a full stop after a number is.
        ChunkCase{"DecimalPoint", QStringLiteral("3.5 million"), QStringLiteral("3.5 million")},
        ChunkCase{"DecimalAfterSentence", QStringLiteral("Look. It costs 3.50 now"), QStringLiteral("It costs 3.50 now")},
        ChunkCase{"NumberEndsSentence", QStringLiteral("It was 1999. Then"), QStringLiteral("Then")},
        ChunkCase{"FullStopBeforeDigitAfterLetter", QStringLiteral("Version a.5 ok"), QStringLiteral("5 ok")},
        ChunkCase{"FullWidthStopBetweenDigits", QStringLiteral("3。5"), QStringLiteral("5")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DramaSubtitleLines, PlaceholdersOnlyWhenBothLinesAreEmpty)
{
    const QString waiting = QStringLiteral("等待音频输入");
    const QString waitingHint = QStringLiteral("开始播放后会自动识别并翻译");
    const QString paused = QStringLiteral("已暂停");
    const QString pausedHint = QStringLiteral("右下角点“继续”后恢复识别与翻译");
    struct Case {
        QString recognised;
        QString translated;
        bool paused;
        DramaSubtitleLines lines;
    };
    // Blank text counts as empty, so the second case still gets the paused placeholders. The
    // paused flag matters only there: with either line filled, as in the last two cases, the real
    // text stays and the third member is false.
    const Case cases[] = {
        {{}, {}, false, {waiting, waitingHint, true}},
        {QStringLiteral("  \n"), QStringLiteral(" "), true, {paused, pausedHint, true}},
        // A line still waiting for its translation stands alone; no placeholder fills in.
        {QStringLiteral("Hi there. How"), {}, false, {QStringLiteral("How"), {}, false}},
        {{}, QStringLiteral("你好。"), true, {{}, QStringLiteral("你好。"), false}},
        {QStringLiteral("One. Two."), QStringLiteral("一。二。"), true, {QStringLiteral("Two."), QStringLiteral("二。"), false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dramaSubtitleLines(c.recognised, c.translated, c.paused), c.lines)
            << c.recognised.toStdString() << " / " << c.translated.toStdString();
}

} // namespace
