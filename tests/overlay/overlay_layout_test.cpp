#include "overlay/OverlayLayout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase {
    const char* name;
    AppMode mode;
    QRectF area;
    QRectF frame;
    QSizeF minimum;
};

class OverlayLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OverlayLayoutTable, FrameAndFloor)
{
    const LayoutCase& c = GetParam();
    const OverlayLayout layout = overlayLayout(c.mode, c.area);
    EXPECT_NEAR(layout.frame.x(), c.frame.x(), 1e-9);
    EXPECT_NEAR(layout.frame.y(), c.frame.y(), 1e-9);
    EXPECT_NEAR(layout.frame.width(), c.frame.width(), 1e-9);
    EXPECT_NEAR(layout.frame.height(), c.frame.height(), 1e-9);
    EXPECT_EQ(layout.minimumSize, c.minimum);
}

// y grows downwards: the drama bar's lower edge sits 18 px above the bottom
// of the available area.
INSTANTIATE_TEST_SUITE_P(
    Modes, OverlayLayoutTable,
    ::testing::Values(
        // Proportional: 2000 × 1000 gives 1560 wide (between 920 and 1952) and 140 high (between 128 and 176).
        LayoutCase{"DramaProportional", AppMode::drama, {0, 0, 2000, 1000}, {220, 842, 1560, 140}, {760, 120}},
        LayoutCase{"LectureProportional", AppMode::lecture, {0, 0, 2000, 1100}, {420, 264, 1160, 572}, {1160, 572}},
        // Floors: 920 wide and 128 high; 780 × 520 for the large panel.
        LayoutCase{"DramaFloors", AppMode::drama, {0, 0, 1100, 800}, {90, 654, 920, 128}, {760, 120}},
        LayoutCase{"InterviewFloors", AppMode::interview, {0, 0, 1200, 900}, {210, 190, 780, 520}, {780, 520}},
        // A tall screen caps the bar at 176.
        LayoutCase{"DramaHeightCap", AppMode::drama, {0, 0, 1440, 2560}, {158.4, 2366, 1123.2, 176}, {760, 120}},
        // 800 × 600: the caps win; the bar's floor follows it so it never outgrows the screen.
        LayoutCase{"Drama800x600", AppMode::drama, {0, 0, 800, 600}, {24, 454, 752, 128}, {752, 120}},
        LayoutCase{"Pre800x600", AppMode::pre, {0, 0, 800, 600}, {24, 40, 752, 520}, {752, 520}},
        // An area that does not start at the origin (a top bar, a second screen at the left).
        LayoutCase{"DramaOffsetArea", AppMode::drama, {1920, 32, 1280, 992}, {2060.8, 867.12, 998.4, 138.88}, {760, 120}},
        LayoutCase{"LectureOffsetArea", AppMode::lecture, {1920, 32, 1280, 992}, {2170, 268, 780, 520}, {780, 520}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScreenCase {
    const char* name;
    std::optional<qsizetype> focus;
    std::optional<qsizetype> main;
    QPoint pointer;
    std::optional<qsizetype> primary;
    std::optional<qsizetype> chosen;
};

class ScreenChoiceTable : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenChoiceTable, FirstMatchWins)
{
    const ScreenCase& c = GetParam();
    const QList<QRect> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    EXPECT_EQ(chooseOverlayScreen(c.focus, c.main, screens, c.pointer, c.primary), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenChoiceTable,
    ::testing::Values(ScreenCase{"FocusedWindowFirst", 1, 0, {10, 10}, 0, 1},
                      ScreenCase{"ThenMainWindow", std::nullopt, 1, {10, 10}, 0, 1},
                      ScreenCase{"ThenPointer", std::nullopt, std::nullopt, {2000, 500}, 0, 1},
                      ScreenCase{"PointerOnTheEdgeOfTheSecond", std::nullopt, std::nullopt, {1920, 0}, 0, 1},
                      ScreenCase{"ThenPrimary", std::nullopt, std::nullopt, {-50, -50}, 1, 1},
                      ScreenCase{"None", std::nullopt, std::nullopt, {-50, -50}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
