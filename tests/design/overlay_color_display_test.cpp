/*
 * Checks the conversion between stored overlay colours and QColor in both directions, then the
 * fixed colours of the styles. Results are read back through fromDisplayColor, so a fault there
 * can fail either test.
 */
#include "design/OverlayColorDisplay.h"

#include <gtest/gtest.h>

namespace {

void expectNear(const OverlayColorValue& actual, const OverlayColorValue& expected)
{
    // The colour type keeps 16 bits per component.
    constexpr double tolerance = 1e-4;
    // Within 0 to 1 a step is 1/65535, about 0.000015, well under the tolerance.
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}

} // namespace

TEST(OverlayColorDisplayTest, ConversionsBothWays)
{
    QColor halfRed(Qt::red);
    halfRed.setAlphaF(0.5f);
    expectNear(fromDisplayColor(halfRed), {1, 0, 0, 0.5});
    // Pure red in HSV and CMYK must come back as RGB components.
    expectNear(fromDisplayColor(QColor::fromHsvF(0.0f, 1.0f, 1.0f)), {1, 0, 0, 1});
    expectNear(fromDisplayColor(QColor::fromCmykF(0.0f, 1.0f, 1.0f, 0.0f)), {1, 0, 0, 1});
    EXPECT_EQ(fromDisplayColor(QColor()), (OverlayColorValue{1, 1, 1, 1})) << "no sRGB form";

    const QColor ocean = displayColor(defaultColorValue(OverlayBackgroundStyle::ocean));
    EXPECT_EQ(ocean.spec(), QColor::Rgb);
    expectNear(fromDisplayColor(ocean), {0.36, 0.52, 0.76, 1});

    // Out-of-range components are drawn as given, not clamped.
    const QColor bright = displayColor({1.5, -0.25, 0.4, 1});
    EXPECT_TRUE(bright.isValid());
    // Out-of-range RGB is held in half floats: 0.4 becomes 1638/4096, 0.000098 off and barely
    // within tolerance.
    expectNear(fromDisplayColor(bright), {1.5, -0.25, 0.4, 1});
    // QColor::fromRgbF gives an invalid colour for an alpha above 1.
    EXPECT_TRUE(displayColor({0.2, 0.3, 0.4, 2}).isValid());
}

TEST(OverlayColorDisplayTest, StyleColours)
{
    expectNear(fromDisplayColor(tintColor(OverlayBackgroundStyle::amber)), {0.79, 0.58, 0.34, 1});
    expectNear(fromDisplayColor(foregroundColor(OverlayTextStyle::charcoal)), {0.16, 0.18, 0.22, 1});
    // Charcoal, the dark text, has a white shadow; the styles below share a black one.
    expectNear(fromDisplayColor(shadowColor(OverlayTextStyle::charcoal)), {1, 1, 1, 0.1});
    for (OverlayTextStyle style : {OverlayTextStyle::warmWhite, OverlayTextStyle::pureWhite, OverlayTextStyle::sky})
        expectNear(fromDisplayColor(shadowColor(style)), {0, 0, 0, 0.26});
}
