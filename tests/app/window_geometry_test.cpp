/*
 * Checks the arithmetic that places and resizes windows, and the choice of which window to bring
 * to the front. The planning tests share one pattern: a WindowChromeRecord starts empty, a call to
 * planWindowChrome returns a plan and updates the record, and a later call with the same record is
 * judged against what was applied before. The geometry is plain rectangles, so no real window is
 * moved; the last test alone creates and shows QWindow objects.
 */
#include "app/QuillorbitApplicationDelegate.h"
#include "app/WindowGeometry.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace {

const QRectF screen1080(0, 0, 1920, 1080);

TEST(WindowGeometryTest, FirstPlacementIsCentredOnTheScreenWithItsLimits)
{
    WindowChromeRecord record;
    // Centring on the screen gives x = (1920 - 460) / 2 = 730 and y = (1080 - 452) / 2 = 314; the
    // current frame's height of 680 plays no part.
    const WindowChromePlan plan =
        planWindowChrome(record, 1, QSizeF(460, 452), QSizeF(430, 452), QRectF(0, 0, 460, 680), screen1080);
    EXPECT_TRUE(plan.appliesChrome);
    EXPECT_TRUE(plan.placesFrame);
    EXPECT_EQ(plan.frame, QRectF(730, 314, 460, 452));
    EXPECT_EQ(plan.minimumSize, QSizeF(430, 452));
    EXPECT_EQ(plan.maximumSize, QSizeF(1200, 1200));
    EXPECT_EQ(record.appliedWindow, quintptr(1));
    EXPECT_EQ(record.appliedSize, QSizeF(460, 452));
}

TEST(WindowGeometryTest, ANewTargetSizeKeepsTheCentreWithoutNewChrome)
{
    WindowChromeRecord record;
    planWindowChrome(record, 1, QSizeF(460, 452), QSizeF(430, 452), QRectF(0, 0, 460, 680), screen1080);
    // The user moved the window meanwhile; the legal document asks for 560 × 560.
    const QRectF moved(100, 200, 460, 452);
    // The centre (330, 426) is kept, so the larger frame starts at (50, 146) and not at the
    // screen's middle.
    const WindowChromePlan plan = planWindowChrome(record, 1, QSizeF(560, 560), QSizeF(520, 520), moved, screen1080);
    EXPECT_FALSE(plan.appliesChrome);
    EXPECT_TRUE(plan.placesFrame);
    EXPECT_EQ(plan.frame.center(), moved.center());
    EXPECT_EQ(plan.frame.size(), QSizeF(560, 560));
    EXPECT_EQ(plan.minimumSize, QSizeF(520, 520));
}

TEST(WindowGeometryTest, SameSizeOrAMinimumOnlyChangeDoesNothing)
{
    WindowChromeRecord record;
    planWindowChrome(record, 1, QSizeF(460, 452), QSizeF(430, 452), QRectF(), screen1080);
    EXPECT_TRUE(planWindowChrome(record, 1, QSizeF(460, 452), QSizeF(430, 452), QRectF(), screen1080).changesNothing());
    // A different minimum with an unchanged target size is not enough to produce a new plan.
    EXPECT_TRUE(planWindowChrome(record, 1, QSizeF(460, 452), QSizeF(300, 300), QRectF(), screen1080).changesNothing());
}

TEST(WindowGeometryTest, AnotherWindowGetsEverythingAgainCentredOnTheScreen)
{
    WindowChromeRecord record;
    planWindowChrome(record, 1, QSizeF(460, 452), QSizeF(430, 452), QRectF(), screen1080);
    const WindowChromePlan plan =
        planWindowChrome(record, 2, QSizeF(460, 452), QSizeF(430, 452), QRectF(5, 5, 460, 680), screen1080);
    // The record remembers one window's identity, so an equal size does not count as applied once
    // the number goes from 1 to 2.
    EXPECT_TRUE(plan.appliesChrome);
    EXPECT_EQ(plan.frame, QRectF(730, 314, 460, 452));
}

TEST(WindowGeometryTest, WithoutAScreenTheFirstPlacementCentresOnTheCurrentFrame)
{
    WindowChromeRecord record;
    const WindowChromePlan plan =
        planWindowChrome(record, 1, QSizeF(460, 452), QSizeF(430, 452), QRectF(100, 100, 460, 680), std::nullopt);
    // The current frame's centre is (330, 440), hence a top of 440 - 226 = 214.
    EXPECT_EQ(plan.frame, QRectF(100, 214, 460, 452));
}

TEST(WindowGeometryTest, TheAuxiliaryChromeOncePerWindow)
{
    WindowChromeRecord record;
    EXPECT_TRUE(needsAuxiliaryChrome(record, 7));
    // The first call marks window 7 in the record, so asking is not free of side effects.
    EXPECT_FALSE(needsAuxiliaryChrome(record, 7));
    EXPECT_TRUE(needsAuxiliaryChrome(record, 8));
}

TEST(WindowGeometryTest, ZoomFillsTheAvailableAreaUpToTheCap)
{
    // The width is capped at 1200 and centred, (1920 - 1200) / 2 = 360, while the height of 1080
    // is under the cap and fills the area.
    EXPECT_EQ(zoomedFrame(screen1080), QRectF(360, 0, 1200, 1080));
    EXPECT_EQ(zoomedFrame(QRectF(0, 30, 1024, 738)), QRectF(0, 30, 1024, 738));
}

TEST(WindowGeometryTest, ManualResizingHoldsTheLimitsAndKeepsTheOppositeEdges)
{
    const QRectF start(100, 100, 460, 452);
    const QSizeF minimum(430, 452), maximum(1200, 1200);
    EXPECT_EQ(resizedFrame(start, Qt::RightEdge | Qt::BottomEdge, QPointF(40, 30), minimum, maximum),
              QRectF(100, 100, 500, 482));
    // Shrinking past the minimum from the left stops with the right edge in place.
    EXPECT_EQ(resizedFrame(start, Qt::LeftEdge, QPointF(100, 0), minimum, maximum), QRectF(130, 100, 430, 452));
    // The bottom edge stays at 552, so the capped height of 1200 puts the top at 552 - 1200 =
    // -648.
    EXPECT_EQ(resizedFrame(start, Qt::TopEdge, QPointF(0, -2000), minimum, maximum), QRectF(100, -648, 460, 1200));
}

TEST(DelegateTest, FrontsTheFirstVisibleWindowElseTheFirst)
{
    QWindow first, second;
    EXPECT_EQ(QuillorbitApplicationDelegate::chooseWindow({}), nullptr);
    EXPECT_EQ(QuillorbitApplicationDelegate::chooseWindow({&first, &second}), &first);
    second.show();
    EXPECT_EQ(QuillorbitApplicationDelegate::chooseWindow({&first, &second}), &second);
    first.show();
    EXPECT_EQ(QuillorbitApplicationDelegate::chooseWindow({&first, &second}), &first);
}

} // namespace
