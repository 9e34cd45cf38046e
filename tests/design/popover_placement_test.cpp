#include "design/PopoverTracker.h"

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

} // namespace
