#include "TypedInterface.h"
#include "design/PopoverTracker.h"
#include "design/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    QRect screen;
    QRect anchor;
    QSize size;
    QPoint topLeft;
    bool below;
    double arrowX;
    bool prefersAbove = false;
};

void PrintTo(const PlacementCase& c, std::ostream* out)
{
    *out << c.name;
}

class PopoverPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PopoverPlacementTest, StaysOnScreenWithItsArrowAtTheControl)
{
    const PlacementCase& c = GetParam();
    const PopoverTracker::Placement placement = PopoverTracker::place(c.anchor, c.size, 9, c.screen, c.prefersAbove);
    EXPECT_EQ(placement.topLeft, c.topLeft);
    EXPECT_EQ(placement.below, c.below);
    EXPECT_DOUBLE_EQ(placement.arrowX, c.arrowX);
}

// The arrow stays 18 points (twice its height) off the bubble's ends.
INSTANTIATE_TEST_SUITE_P(, PopoverPlacementTest,
    ::testing::Values(
        PlacementCase{"CentredBelow", {0, 0, 1920, 1080}, {100, 100, 80, 30}, {200, 150}, {40, 130}, true, 100},
        PlacementCase{"FlippedAboveAtTheBottom", {0, 0, 1920, 1080}, {100, 1040, 80, 30}, {200, 150}, {40, 890}, false, 100},
        PlacementCase{"HeldInsideTheRightEdge", {0, 0, 1920, 1080}, {1880, 100, 30, 30}, {200, 150}, {1714, 130}, true, 181},
        PlacementCase{"HeldInsideTheLeftEdge", {0, 0, 1920, 1080}, {0, 100, 20, 30}, {200, 150}, {6, 130}, true, 18},
        PlacementCase{"OnASecondScreen", {1920, 0, 1280, 1024}, {1950, 10, 60, 20}, {300, 340}, {1926, 30}, true, 54},
        PlacementCase{"FitsNeitherWayKeepsInside", {0, 0, 800, 200}, {100, 90, 80, 20}, {200, 150}, {40, 50}, true, 100},
        PlacementCase{"AboveWhenPreferredWithRoomBelowToo", {0, 0, 1920, 1080}, {100, 500, 80, 30}, {200, 150}, {40, 350}, false, 100, true},
        PlacementCase{"BelowWhenPreferredAboveHasNoRoom", {0, 0, 1920, 1080}, {100, 100, 80, 30}, {200, 150}, {40, 130}, true, 100, true},
        PlacementCase{"PreferredAboveFitsNeitherWayKeepsInside", {0, 0, 800, 200}, {100, 90, 80, 20}, {200, 150}, {40, 50}, true, 100, true}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Without a compositing manager the popover's window takes the square body
// and the arrow on the edge facing the control as its shape.
// A row's choice reaches its owner typed.
TEST(PopoverTrackerInterface, PassesNoUntypedValue)
{
    EXPECT_EQ(untypedMethodFaults(PopoverTracker::staticMetaObject), QStringList());
    EXPECT_EQ(untypedPropertyFaults(PopoverTracker::staticMetaObject), QStringList());
}

TEST(PopoverOpaqueMaskTest, IsTheBodyAndTheArrowOnTheControlsSide)
{
    PopoverTracker::Placement below;
    below.below = true;
    below.arrowX = 60;
    const QRegion hanging = PopoverTracker::opaqueMask({200, 109}, below, 20, 9);
    EXPECT_TRUE(hanging.contains(QPoint(60, 2)));
    EXPECT_TRUE(hanging.contains(QPoint(0, 9)));
    EXPECT_TRUE(hanging.contains(QPoint(199, 108)));
    EXPECT_FALSE(hanging.contains(QPoint(0, 0)));
    EXPECT_FALSE(hanging.contains(QPoint(45, 4)));
    EXPECT_FALSE(hanging.contains(QPoint(199, 0)));

    PopoverTracker::Placement above = below;
    above.below = false;
    const QRegion standing = PopoverTracker::opaqueMask({200, 109}, above, 20, 9);
    EXPECT_TRUE(standing.contains(QPoint(0, 0)));
    EXPECT_TRUE(standing.contains(QPoint(60, 106)));
    EXPECT_FALSE(standing.contains(QPoint(0, 108)));
    EXPECT_FALSE(standing.contains(QPoint(75, 104)));
}

// Around a round card the body's corners are round too, so no square frame
// shows around the card; the arrow stays.
TEST(PopoverOpaqueMaskTest, RoundsTheBodysCornersAroundTheCard)
{
    PopoverTracker::Placement below;
    below.below = true;
    below.arrowX = 100;
    const QRegion rounded = PopoverTracker::opaqueMask({200, 109}, below, 20, 9, 32);
    EXPECT_TRUE(rounded.contains(QPoint(100, 2))) << "the arrow";
    EXPECT_TRUE(rounded.contains(QPoint(100, 10))) << "the top edge's middle";
    EXPECT_TRUE(rounded.contains(QPoint(1, 58))) << "the left edge's middle";
    EXPECT_TRUE(rounded.contains(QPoint(40, 60)));
    for (const QPoint corner : {QPoint(1, 10), QPoint(198, 10), QPoint(1, 107), QPoint(198, 107)})
        EXPECT_FALSE(rounded.contains(corner)) << corner.x() << "," << corner.y();
}

// A dialog centred over its window, kept off the edges of the screen's
// available area (here 1920 × 1050 under a top panel of 30).
TEST(DialogPlacementTest, CentredOverItsWindowAndKeptOffTheScreensEdges)
{
    const QRect available(0, 30, 1920, 1050);
    const struct {
        const char* name;
        QRect parent;
        QSize size;
        QPoint topLeft;
    } cases[] = {
        {"over a centred window", {730, 314, 460, 452}, {320, 200}, {800, 440}},
        // The drama bar, 18 above the bottom: the dialog stays 24 above it.
        {"over the bar at the bottom", {211, 911, 1498, 151}, {320, 240}, {800, 1080 - 24 - 240}},
        {"over a window past the left edge", {-300, 400, 400, 300}, {320, 200}, {24, 450}},
        // Taller than the area less its margins: inside the area, margins given up.
        {"taller than the area", {700, 300, 500, 400}, {320, 1040}, {790, 30}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogPosition(c.parent, c.size, available, 24), c.topLeft) << c.name;
}

} // namespace

