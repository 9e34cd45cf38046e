/*
 * Pins the shared palette and the numbers behind the button styles: paddings, radii, stroke
 * widths, fills and the shift applied while pressed. metricsFor gives the resting look of a style;
 * drawnColor takes a colour, the style and the pressed flag and gives the colour to paint.
 * Expected numbers are written out here, so changing a design value means changing it in the test
 * too. Literal colours go through a tolerance helper, while a match with a palette colour at rest
 * is checked exactly.
 */
#include "design/AppPalette.h"
#include "design/ButtonStyles.h"

#include <gtest/gtest.h>

namespace {

// Compares channel by channel with a margin, because a decimal such as 0.33 is rounded when QColor
// stores it. The margin is far finer than an 8-bit step of about 0.004: 0.12 kept as 31/255 would
// read 0.1216 and fail. Leaving out the last argument means the colour must be opaque.
void expectColor(const QColor& actual, double r, double g, double b, double a = 1.0)
{
    constexpr double tolerance = 1e-4;
    EXPECT_NEAR(actual.redF(), r, tolerance);
    EXPECT_NEAR(actual.greenF(), g, tolerance);
    EXPECT_NEAR(actual.blueF(), b, tolerance);
    EXPECT_NEAR(actual.alphaF(), a, tolerance);
}

} // namespace

TEST(AppPaletteTest, SevenOpaqueSharedColours)
{
    expectColor(AppPalette::ink(), 0.12, 0.16, 0.24);
    expectColor(AppPalette::accent(), 0.33, 0.56, 0.98);
    expectColor(AppPalette::accentSoft(), 0.48, 0.76, 1.0);
    expectColor(AppPalette::glow(), 0.95, 0.63, 0.47);
    expectColor(AppPalette::success(), 0.19, 0.66, 0.54);
    expectColor(AppPalette::danger(), 0.85, 0.28, 0.34);
    expectColor(AppPalette::windowSurface(), 0.74, 0.77, 0.82);
    // Built once: every read hands out the same constant.
    EXPECT_EQ(&AppPalette::accent(), &AppPalette::accent());
}

TEST(ButtonStylesTest, MetricsOfTheFiveStyles)
{
    struct Row {
        ButtonStyles::Kind kind;
        int font;
        bool rounded;
        bool singleLine;
        // The pressed amount is added to the red, green and blue channels while the button is
        // held, so a negative value darkens.
        double horizontal, vertical, radius, strokeWidth, pressed;
    };
    const Row rows[] = {
        {ButtonStyles::PrimaryFill, 14, false, false, 18, 12, 18, 0, -0.06},
        {ButtonStyles::SoftStroke, 14, false, false, 18, 12, 18, 1, -0.04},
        {ButtonStyles::CompactSoftStroke, 13, false, true, 18, 8, 18, 1, -0.04},
        {ButtonStyles::MiniSoftStroke, 12, true, true, 14, 6, 16, 1, -0.04},
        {ButtonStyles::DestructiveFill, 14, false, false, 18, 12, 18, 0, -0.06},
    };
    for (const Row& row : rows) {
        // Names the failing style by its enum value, as the checks below are the same lines for
        // every row.
        SCOPED_TRACE(int(row.kind));
        const ButtonStyleMetrics m = ButtonStyles::metricsFor(row.kind);
        EXPECT_EQ(m.fontPixelSize, row.font);
        EXPECT_EQ(m.roundedDesign, row.rounded);
        EXPECT_EQ(m.singleLine, row.singleLine);
        // Whole numbers are exact in a double, so plain equality serves here. The pressed amount
        // is a fraction and gets a comparison that allows for rounding.
        EXPECT_EQ(m.horizontalPadding, row.horizontal);
        EXPECT_EQ(m.verticalPadding, row.vertical);
        EXPECT_EQ(m.cornerRadius, row.radius);
        EXPECT_EQ(m.strokeWidth, row.strokeWidth);
        EXPECT_DOUBLE_EQ(m.pressedBrightness, row.pressed);
    }
}

TEST(ButtonStylesTest, FillsStrokesAndLabelColours)
{
    const ButtonStyleMetrics primary = ButtonStyles::metricsFor(ButtonStyles::PrimaryFill);
    EXPECT_EQ(primary.fillStart, AppPalette::accent());
    expectColor(primary.fillEnd, 0.24, 0.43, 0.91);
    expectColor(primary.labelColor, 1, 1, 1);
    EXPECT_EQ(primary.strokeColor.alpha(), 0);

    const ButtonStyleMetrics destructive = ButtonStyles::metricsFor(ButtonStyles::DestructiveFill);
    expectColor(destructive.fillStart, 0.86, 0.28, 0.31);
    expectColor(destructive.fillEnd, 0.74, 0.16, 0.20);
    expectColor(destructive.labelColor, 1, 1, 1);

    for (auto kind : {ButtonStyles::SoftStroke, ButtonStyles::CompactSoftStroke}) {
        const ButtonStyleMetrics m = ButtonStyles::metricsFor(kind);
        EXPECT_EQ(m.labelColor, AppPalette::ink());
        expectColor(m.fillStart, 1, 1, 1, 0.54);
        // Equal ends make the gradient a flat fill.
        EXPECT_EQ(m.fillStart, m.fillEnd);
        expectColor(m.strokeColor, 1, 1, 1, 0.82);
    }
    const ButtonStyleMetrics mini = ButtonStyles::metricsFor(ButtonStyles::MiniSoftStroke);
    expectColor(mini.fillStart, 1, 1, 1, 0.52);
    expectColor(mini.strokeColor, 1, 1, 1, 0.82);
}

TEST(ButtonStylesTest, PressedDarkensTheBackgroundByTheStylesAmount)
{
    // The primary gradient's stops darken by 0.06, the opacity stays.
    expectColor(ButtonStyles::drawnColor(AppPalette::accent(), ButtonStyles::PrimaryFill, true), 0.27, 0.50, 0.92);
    expectColor(ButtonStyles::drawnColor(QColor::fromRgbF(0.24f, 0.43f, 0.91f), ButtonStyles::PrimaryFill, true),
                0.18, 0.37, 0.85);
    // The translucent white of the outlined styles darkens by 0.04, fill and stroke alike.
    expectColor(ButtonStyles::drawnColor(QColor::fromRgbF(1, 1, 1, 0.54f), ButtonStyles::SoftStroke, true), 0.96, 0.96,
                0.96, 0.54);
    expectColor(ButtonStyles::drawnColor(QColor::fromRgbF(1, 1, 1, 0.82f), ButtonStyles::MiniSoftStroke, true), 0.96,
                0.96, 0.96, 0.82);
    // Not pressed: unchanged. Components never leave 0..1.
    EXPECT_EQ(ButtonStyles::drawnColor(AppPalette::accent(), ButtonStyles::PrimaryFill, false), AppPalette::accent());
    // Red would fall to 0.02 - 0.06 = -0.04 and is held at 0; green and blue stay in range and
    // shift in full.
    expectColor(ButtonStyles::brightened(QColor::fromRgbF(0.02f, 0.5f, 1.0f), -0.06), 0, 0.44, 0.94);
    expectColor(ButtonStyles::brightened(QColor::fromRgbF(0.98f, 0.5f, 0.0f), 0.06), 1, 0.56, 0.06);
}
