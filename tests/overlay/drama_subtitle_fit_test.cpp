#include "DramaSubtitleTestData.h"

#include "overlay/DramaSubtitleFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

// The drama bar's fit alone: the sizes of its two lines at rest and with
// the controls up, and the size buttons' steps, on the rooms the view lays
// out (DramaSubtitleTestData.h; the view test checks they are its own).
namespace {

// The fit alone, on bars the user can make: down to the panel's smallest
// height, and wider than any screen lays out.
TEST(DramaSubtitleFitTest, EveryLineFitsTheBarAndShrinksOnlyPastTheSmallestSizesWhereNothingElseFits)
{
    const struct {
        const char* name;
        SubtitleRoom room;
        double upperSize;
        double lowerSize;
    } bars[] = {{"1920 wide", {1347.84, 96.8, 151.2, 7.56}, 64.4, 38.9},
                {"smallest height", {2400, 76.8, 120, 6}, 84, 52},
                {"narrow", {704, 84.7, 128, 6.4}, 34.4, 20.8}};
    for (const auto& bar : bars) {
        const DramaSubtitleSizes sizes
            = fitDramaSubtitles({longHeard, bar.upperSize, QFont::Black}, {longTranslated, bar.lowerSize, QFont::Bold}, bar.room);
        EXPECT_LE(sizes.upper.height + sizes.lower.height + bar.room.spacing, bar.room.barHeight - 8) << bar.name;
        EXPECT_GE(sizes.upper.maximumLineCount, 1) << bar.name;
        EXPECT_GE(sizes.lower.maximumLineCount, 1) << bar.name;
        EXPECT_LE(sizes.upper.pixelSize, qRound(bar.upperSize)) << bar.name;
        EXPECT_LE(sizes.lower.pixelSize, qRound(bar.lowerSize)) << bar.name;
    }

    // Only the lower line: it takes the place of both.
    const DramaSubtitleSizes alone = fitDramaSubtitles({}, {shortTranslated, 38.9, QFont::Bold}, {1347.84, 96.8, 151.2, 7.56});
    EXPECT_EQ(alone.upper, SubtitleLineSize());
    EXPECT_EQ(alone.lower.pixelSize, 39);
    EXPECT_EQ(alone.lower.maximumLineCount, 2);
}

const DramaSubtitleTexts kTexts[] = {
    {QStringLiteral("等待音频输入"), QFont::Black, QStringLiteral("开始播放后会自动识别并翻译"), QFont::Bold},
    {shortHeard, QFont::Black, shortTranslated, QFont::Bold},
    {longHeard, QFont::Black, longTranslated, QFont::Bold},
    {untranslated, QFont::Black, {}, QFont::Bold},
    {untranslated, QFont::Black, QStringLiteral("缺少 English → Español 的本地翻译语言包，请在设置中下载后重试"), QFont::Bold},
};

std::string named(const BarRooms& bar, const DramaSubtitleTexts& text, double scale)
{
    return std::string(bar.name) + ", \"" + text.upper.left(14).toStdString() + "\" at " + std::to_string(scale);
}

// One line visibly that way (`direction` 1: larger), and whether either
// went visibly the other way.
std::pair<bool, bool> visibleChange(const DramaSubtitleSizes& from, const DramaSubtitleSizes& to, int direction)
{
    bool thatWay = false;
    bool back = false;
    for (const auto& [before, after] :
         {std::pair(from.upper.pixelSize, to.upper.pixelSize), std::pair(from.lower.pixelSize, to.lower.pixelSize)}) {
        if (!dramaSubtitleSizeVisiblyChanged(before, after))
            continue;
        (direction * (after - before) > 0 ? thatWay : back) = true;
    }
    return {thatWay, back};
}

// A long line heard (111 characters without its translation or over the
// pack message, 118 over its translation) keeps its two lines at every
// subtitle size, and shows whole in the room the controls leave as at rest:
// narrower than at rest, the line shrinks to show whole (no further than
// 0.62 of its size at rest) while the lower line gives way, on one line or
// left out until the controls go. The height alone passed a line cut by
// the narrower width ("…leave before the polic…" at 1366 × 768, 1.8).
TEST(DramaSubtitleFitTest, ALongLineHeardKeepsItsTwoLinesAndShowsWholeWithTheControlsUp)
{
    for (const DramaSubtitleTexts& text : {kTexts[2], kTexts[3], kTexts[4]}) {
        for (const BarRooms& bar : kBarRooms) {
            for (const double scale : subtitleScales()) {
                const std::string where = named(bar, text, scale);
                const DramaSubtitleSizes resting = dramaSubtitlesAtRest(text, bar.rooms(), scale);
                EXPECT_EQ(resting.upper.maximumLineCount, 2) << where;
                EXPECT_EQ(resting.upper.shownText, text.upper) << where;
                const DramaSubtitleSizes controls = dramaSubtitlesWithControls(text, bar.rooms(), scale);
                EXPECT_EQ(controls.upper.maximumLineCount, 2) << where;
                EXPECT_EQ(controls.upper.shownText, text.upper) << where << " at " << controls.upper.pixelSize;
                EXPECT_GE(controls.upper.pixelSize, resting.upper.pixelSize * 0.62) << where;
                EXPECT_LE(controls.upper.height + controls.lower.height + (controls.lower.pixelSize > 0 ? bar.controls.spacing : 0),
                          bar.controls.barHeight)
                    << where;
            }
        }
    }
}

// With the controls up, a lower line that shows whole at rest shows whole
// or gives way altogether, never cut with "…": below the default size as
// at it ("…" at 1366 × 768, 1.8, a size down, where the default left it out).
TEST(DramaSubtitleFitTest, WithTheControlsUpALowerLineWholeAtRestIsWholeOrLeftOut)
{
    std::vector<DramaSubtitleTexts> texts(std::begin(kTexts), std::end(kTexts));
    texts.push_back({longHeard, QFont::Black,
                     QStringLiteral("Et c'est exactement pour ça qu'on ne peut pas partir ce soir sans les papiers, les clés et "
                                    "la voiture que ton frère nous a promise"),
                     QFont::Bold});
    for (const BarRooms& bar : kBarRooms) {
        for (const DramaSubtitleTexts& text : texts) {
            for (const double scale : subtitleScales()) {
                const DramaSubtitleSizes resting = dramaSubtitlesAtRest(text, bar.rooms(), scale);
                if (text.lower.isEmpty() || resting.lower.shownText != text.lower)
                    continue;
                const DramaSubtitleSizes controls = dramaSubtitlesWithControls(text, bar.rooms(), scale);
                EXPECT_TRUE(controls.lower.shownText.isEmpty() || controls.lower.shownText == text.lower)
                    << named(bar, text, scale) << ": \"" << controls.lower.shownText.toStdString() << "\"";
            }
        }
    }
}

// The controls never make a line larger than at rest; where the room they
// leave holds the lines as at rest, the lines keep their sizes; where it
// does not, the words heard keep theirs as long as the lower line's giving
// way makes room for them.
TEST(DramaSubtitleFitTest, TheControlsTakeFromTheLinesOnlyWhatTheyNeed)
{
    int kept = 0;
    int upperKept = 0;
    for (const BarRooms& bar : kBarRooms) {
        for (const DramaSubtitleTexts& text : kTexts) {
            for (const double scale : subtitleScales()) {
                const std::string where = named(bar, text, scale);
                const DramaSubtitleSizes resting = dramaSubtitlesAtRest(text, bar.rooms(), scale);
                const DramaSubtitleSizes controls = dramaSubtitlesWithControls(text, bar.rooms(), scale);
                EXPECT_LE(controls.upper.pixelSize, resting.upper.pixelSize) << where;
                EXPECT_LE(controls.lower.pixelSize, resting.lower.pixelSize) << where;
                const double gap = resting.upper.pixelSize > 0 && resting.lower.pixelSize > 0 ? bar.controls.spacing : 0;
                const double restingHeight = resting.upper.height + resting.lower.height + gap;
                if (restingHeight + 2 <= bar.controls.barHeight && bar.controls.width >= bar.resting.width) {
                    EXPECT_EQ(controls.upper.pixelSize, resting.upper.pixelSize) << where;
                    EXPECT_EQ(controls.lower.pixelSize, resting.lower.pixelSize) << where;
                    ++kept;
                }
                upperKept += controls.upper.pixelSize == resting.upper.pixelSize;
            }
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(upperKept, 0);
}

// From the default size, on every screen and display scale, for the
// placeholders, a short line translated and a short line over the pack
// message: "+" and "-" each take the lines visibly that way, where the
// student sees them with the controls up or once they go; for every line
// (a long one too) neither visibly the other way. Both are on at every
// scale but the range's ends, and a press never passes the end.
TEST(DramaSubtitleFitTest, APressChangesTheLinesFromTheDefaultAndTheButtonsAreOffOnlyAtTheEnds)
{
    const QString packMessage = kTexts[4].lower;
    std::vector<DramaSubtitleTexts> texts(std::begin(kTexts), std::end(kTexts));
    texts.push_back({QStringLiteral("Who pays?"), QFont::Black, QStringLiteral("谁来付？"), QFont::Bold});
    texts.push_back({QStringLiteral("Who pays?"), QFont::Black, packMessage, QFont::Bold});
    const auto mustChange = [&](const DramaSubtitleTexts& text) {
        return text.upper == kTexts[0].upper || text.upper == QStringLiteral("Who pays?");
    };
    for (const BarRooms& bar : kBarRooms) {
        for (const DramaSubtitleTexts& text : texts) {
            for (const int direction : {1, -1}) {
                const std::string where = named(bar, text, 1.0) + (direction > 0 ? ", +" : ", -");
                const int steps = dramaSubtitleScaleSteps(text, bar.rooms(), 1.0, direction);
                ASSERT_GT(steps, 0) << where;
                double to = 1.0;
                for (int step = 0; step < steps; ++step)
                    to = direction > 0 ? AppPreferences::steppedUp(to, AppPreferences::maximumDramaSubtitleScale)
                                       : AppPreferences::steppedDown(to, AppPreferences::minimumDramaSubtitleScale);
                const auto [seenNow, backNow] = visibleChange(dramaSubtitlesWithControls(text, bar.rooms(), 1.0),
                                                              dramaSubtitlesWithControls(text, bar.rooms(), to), direction);
                const auto [seenAtRest, backAtRest] = visibleChange(dramaSubtitlesAtRest(text, bar.rooms(), 1.0),
                                                                    dramaSubtitlesAtRest(text, bar.rooms(), to), direction);
                if (mustChange(text)) {
                    EXPECT_TRUE(seenNow || seenAtRest) << where << " to " << to;
                }
                EXPECT_FALSE(backNow || backAtRest) << where << " to " << to;
            }
            const std::vector<double> scales = subtitleScales();
            for (const double scale : {scales[0], scales[1], scales[scales.size() - 2], scales.back()}) {
                const std::string where = named(bar, text, scale);
                const int up = dramaSubtitleScaleSteps(text, bar.rooms(), scale, 1);
                const int down = dramaSubtitleScaleSteps(text, bar.rooms(), scale, -1);
                EXPECT_EQ(up == 0, scale >= AppPreferences::maximumDramaSubtitleScale) << where;
                EXPECT_EQ(down == 0, scale <= AppPreferences::minimumDramaSubtitleScale) << where;
                EXPECT_LE(scale + up * 0.1, AppPreferences::maximumDramaSubtitleScale + 1e-9) << where;
                EXPECT_GE(scale - down * 0.1, AppPreferences::minimumDramaSubtitleScale - 1e-9) << where;
            }
        }
    }
}

// At rest, a larger subtitle scale never shows smaller lines, nor a smaller
// one larger: the scale takes more or less of the bar's padding.
TEST(DramaSubtitleFitTest, TheLinesAtRestFollowTheScale)
{
    for (const BarRooms& bar : kBarRooms) {
        for (const DramaSubtitleTexts& text : kTexts) {
            DramaSubtitleSizes before;
            for (const double scale : subtitleScales()) {
                const DramaSubtitleSizes now = dramaSubtitlesAtRest(text, bar.rooms(), scale);
                EXPECT_GE(now.upper.pixelSize, before.upper.pixelSize) << named(bar, text, scale);
                EXPECT_GE(now.lower.pixelSize, before.lower.pixelSize) << named(bar, text, scale);
                before = now;
            }
        }
    }
}

} // namespace
