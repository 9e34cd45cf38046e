/*
 * Checks the overlay's display settings through the view model: text scales, subtitle colour,
 * lecture background, hover reveal and pinning. Each test stores preferences, starts the model,
 * runs its commands and compares the read-outs, the preferences on disk and the number of saves.
 * Saves are counted from what the overlay receives, so a test takes the count before a command and
 * compares it afterwards. The scale commands share one parameterised test, and the other settings
 * have a test each.
 */
#include "ViewModelTest.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

namespace {

class OverlayDisplayTest : public ViewModelTest {
protected:
    // The preferences must be on disk before start(), because the model takes its initial values
    // from there.
    AppViewModel& startWith(const AppPreferences& preferences = {})
    {
        storePreferences(preferences);
        return start();
    }
    // Counts saves indirectly, by the opacity values the overlay has received. Launching may
    // already have added some, so compare two counts and don't rely on the total.
    size_t saves() const { return overlay->opacities.size(); }
};

using Command = void (AppViewModel::*)();

// Values are compared exactly: the steps are stored unrounded.
struct ScaleCase {
    const char* name;
    // GoogleTest finds this friend by argument lookup and prints the label in place of the
    // struct's raw bytes.
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
    double start;
    Command command;
    double (AppViewModel::*readOut)() const;
    // One value per press, so the length of the list also sets how often the command runs.
    std::vector<double> expected;
};

class ScaleSteps : public OverlayDisplayTest, public ::testing::WithParamInterface<ScaleCase> {};

} // namespace

TEST_P(ScaleSteps, EachPressStepsByATenthWithinTheRangeAndSaves)
{
    const ScaleCase& c = GetParam();
    AppPreferences preferences;
    // The three scales get the same start value, so a case can name any command and read-out
    // without saying which preference it belongs to.
    preferences.dramaSubtitleScale = c.start;
    preferences.preOverlayTextScale = c.start;
    preferences.interviewOverlayTextScale = c.start;
    AppViewModel& model = startWith(preferences);
    for (double expected : c.expected) {
        const size_t before = saves();
        (model.*c.command)();
        EXPECT_EQ((model.*c.readOut)(), expected);
        EXPECT_EQ(saves(), before + 1); // also when clamped to the same value
    }
    EXPECT_EQ(storedPreferences(), model.preferences());
}

// The limits show in the last values: 0.7 to 1.8 for drama, 0.8 to 1.6 for the other two. From
// 1.7000000000000006 another tenth passes 1.8 and is cut to 1.8. A press checks the limit in its
// own direction: a stored 2.5 goes down to 2.4, still above the range, while going up gives 1.8.
// In the same way 0.5 goes up to 0.6 but down to 0.7.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleSteps,
    ::testing::Values(
        ScaleCase{"drama up", 1.0, &AppViewModel::increaseDramaSubtitleScale, &AppViewModel::currentDramaSubtitleScale,
                  {1.1, 1.2000000000000002, 1.3000000000000003, 1.4000000000000004, 1.5000000000000004,
                   1.6000000000000005, 1.7000000000000006, 1.8, 1.8}},
        ScaleCase{"drama down", 1.0, &AppViewModel::decreaseDramaSubtitleScale, &AppViewModel::currentDramaSubtitleScale,
                  {0.9, 0.8, 0.7000000000000001, 0.7, 0.7}},
        ScaleCase{"drama stored above, up", 2.5, &AppViewModel::increaseDramaSubtitleScale,
                  &AppViewModel::currentDramaSubtitleScale, {1.8}},
        ScaleCase{"drama stored above, down", 2.5, &AppViewModel::decreaseDramaSubtitleScale,
                  &AppViewModel::currentDramaSubtitleScale, {2.4}},
        ScaleCase{"drama stored below, down", 0.5, &AppViewModel::decreaseDramaSubtitleScale,
                  &AppViewModel::currentDramaSubtitleScale, {0.7}},
        ScaleCase{"drama stored below, up", 0.5, &AppViewModel::increaseDramaSubtitleScale,
                  &AppViewModel::currentDramaSubtitleScale, {0.6}},
        ScaleCase{"defence up", 1.0, &AppViewModel::increasePreOverlayTextScale, &AppViewModel::currentPreOverlayTextScale,
                  {1.1, 1.2000000000000002, 1.3000000000000003, 1.4000000000000004, 1.5000000000000004, 1.6, 1.6}},
        ScaleCase{"defence down", 1.0, &AppViewModel::decreasePreOverlayTextScale,
                  &AppViewModel::currentPreOverlayTextScale, {0.9, 0.8, 0.8}},
        ScaleCase{"interview up", 1.0, &AppViewModel::increaseInterviewOverlayTextScale,
                  &AppViewModel::currentInterviewOverlayTextScale,
                  {1.1, 1.2000000000000002, 1.3000000000000003, 1.4000000000000004, 1.5000000000000004, 1.6}},
        ScaleCase{"interview down", 1.0, &AppViewModel::decreaseInterviewOverlayTextScale,
                  &AppViewModel::currentInterviewOverlayTextScale, {0.9, 0.8, 0.8}}),
    CaseNameFromLabel());

TEST_F(OverlayDisplayTest, TheSubtitleColourCyclesThroughTheFourStyles)
{
    AppViewModel& model = startWith();
    ASSERT_EQ(model.currentDramaSubtitleColorStyle(), DramaSubtitleColorStyle::white);
    // Four styles but five presses: the fifth proves that white leads back to blue.
    const std::vector<DramaSubtitleColorStyle> expected{DramaSubtitleColorStyle::blue, DramaSubtitleColorStyle::red,
                                                        DramaSubtitleColorStyle::black, DramaSubtitleColorStyle::white,
                                                        DramaSubtitleColorStyle::blue};
    for (DramaSubtitleColorStyle style : expected) {
        model.cycleDramaSubtitleColor();
        EXPECT_EQ(model.currentDramaSubtitleColorStyle(), style);
        EXPECT_EQ(model.currentDramaSubtitleColorValue(), colorValue(style));
    }
    EXPECT_EQ(storedPreferences().dramaSubtitleColorStyle, DramaSubtitleColorStyle::blue);
}

TEST_F(OverlayDisplayTest, LectureTransparencyAlwaysResetsTheOpacityWithTwoSaves)
{
    AppPreferences preferences;
    preferences.lectureOverlayBackgroundOpacity = 0.5;
    AppViewModel& model = startWith(preferences);
    const size_t before = saves();
    model.cycleLectureBackgroundTransparency();
    EXPECT_TRUE(model.isLectureTransparentModeEnabled());
    // The stored 0.5 is replaced by 0.02, not scaled or kept for later.
    EXPECT_EQ(model.preferences().lectureOverlayBackgroundOpacity, 0.02);
    EXPECT_EQ(saves(), before + 2);
    // Moves the opacity off 0.02, so the 0.96 below must come from switching the mode off and not
    // from the value before it.
    model.updatePreferences([](AppPreferences& p) { p.lectureOverlayBackgroundOpacity = 0.4; });
    model.cycleLectureBackgroundTransparency();
    EXPECT_FALSE(model.isLectureTransparentModeEnabled());
    EXPECT_EQ(storedPreferences().lectureOverlayBackgroundOpacity, 0.96);
}

TEST_F(OverlayDisplayTest, HoverRevealTogglesPerModeAndPinningIsNeverSaved)
{
    AppViewModel& model = startWith();
    model.togglePreHoverReveal();
    EXPECT_TRUE(model.isPreHoverRevealEnabled());
    EXPECT_FALSE(model.isInterviewHoverRevealEnabled());
    model.toggleInterviewHoverReveal();
    // The second press turns the defence setting off while interview stays on, so the stored pair
    // shows that the two flags are kept apart.
    model.togglePreHoverReveal();
    EXPECT_FALSE(storedPreferences().preHoverRevealEnabled);
    EXPECT_TRUE(storedPreferences().interviewHoverRevealEnabled);

    ASSERT_TRUE(model.isOverlayPinned());
    const size_t before = saves();
    model.toggleOverlayPinned();
    EXPECT_FALSE(model.isOverlayPinned());
    // Must stop the test when the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(overlay->pins.empty());
    EXPECT_FALSE(overlay->pins.back());
    EXPECT_EQ(saves(), before);

    // A new launch is pinned again.
    AppViewModel& next = start();
    EXPECT_TRUE(next.isOverlayPinned());
}
