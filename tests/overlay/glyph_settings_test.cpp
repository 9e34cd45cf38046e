#include "overlay/GlyphSettings.h"

#include "design/AppFonts.h"
#include "models/AppPreferences.h"
#include "overlay/DramaSubtitleFit.h"
#include "overlay/OverlayLayout.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct ScreenCase {
    const char* name;
    QSize pixels;
    double displayScale;
    // The drama bar's upper line at the default subtitle size, in device pixels.
    double largestGlyph;
    bool keepsLargeGlyphs;
};

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << c.name;
}

// The screen as the application sees it: its size in points.
GlyphScreen glyphScreen(const ScreenCase& c)
{
    return {QRectF(0, 0, c.pixels.width() / c.displayScale, c.pixels.height() / c.displayScale), c.displayScale};
}

const ScreenCase kScreens[] = {
    {"s1366x768_100", {1366, 768}, 1.0, 46, false},
    {"s1366x768_180", {1366, 768}, 1.8, 31 * 1.8, false},
    {"s1920x1080_100", {1920, 1080}, 1.0, 64, false},
    {"s1920x1080_125", {1920, 1080}, 1.25, 52 * 1.25, true},
    {"s1920x1080_150", {1920, 1080}, 1.5, 43 * 1.5, true},
    {"s1920x1080_180", {1920, 1080}, 1.8, 40 * 1.8, true},
    {"s2560x1440_100", {2560, 1440}, 1.0, 84, true},
    {"s3456x1944_180", {3456, 1944}, 1.8, 64 * 1.8, true},
    {"s3840x2160_100", {3840, 2160}, 1.0, 84, true},
    {"s3840x2160_200", {3840, 2160}, 2.0, 64 * 2.0, true},
};

class GlyphSettingsTable : public ::testing::TestWithParam<ScreenCase> {};

// FreeType's cache stays on where no line of the bar passes 64 device
// pixels at the default size; the lines of a screen past that decide for
// all of them.
TEST_P(GlyphSettingsTable, LargestLineDecides)
{
    const ScreenCase& c = GetParam();
    EXPECT_DOUBLE_EQ(largestDramaGlyph(glyphScreen(c)), c.largestGlyph);
    EXPECT_EQ(keepsLargeGlyphs({glyphScreen(c)}), c.keepsLargeGlyphs);
    EXPECT_EQ(keepsLargeGlyphs({glyphScreen(kScreens[0]), glyphScreen(c)}), c.keepsLargeGlyphs);
}

// Lit pixels of `text` drawn white on black at `pixelSize` points, with the
// painter scaled by the display scale as the software scene graph draws.
int litPixels(const QString& text, int pixelSize, int weight, double displayScale)
{
    const QFont font = AppFonts::make(pixelSize, weight, AppFonts::Rounded);
    const QSize points(pixelSize * (text.size() + 2), pixelSize * 2);
    QImage image(points * displayScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(displayScale);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(pixelSize / 2.0, pixelSize * 1.4), text);
    painter.end();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qRed(image.pixel(x, y)) > 200;
    return lit;
}

// With the settings applied for the screen, in a process of its own (Qt
// reads them as it first draws): FreeType's cache on unless the screen's
// lines pass 64 device pixels, and both lines at their size at rest and at
// the largest subtitle size draw their letters. Exits 0 where all hold.
[[noreturn]] void drawLinesAndExit(const ScreenCase& c)
{
    applyGlyphSettings({glyphScreen(c)});
    // As Qt reads it for each font.
    const bool freeTypeCaches = qgetenv("QT_NO_FT_CACHE").toInt() == 0;
    bool drawn = freeTypeCaches != c.keepsLargeGlyphs;
    if (!drawn)
        std::fprintf(stderr, "FreeType's cache %s\n", freeTypeCaches ? "on" : "off");
    const double barWidth = overlayLayout(AppMode::drama, glyphScreen(c).area).frame.width();
    for (const double scale : {1.0, AppPreferences::maximumDramaSubtitleScale}) {
        const DramaSubtitleFontSizes sizes = dramaSubtitleFontSizes(barWidth, scale);
        for (const auto& [size, weight, text] : {std::tuple(sizes.upper, int(QFont::Black), QStringLiteral("Who pays?")),
                                                 std::tuple(sizes.lower, int(QFont::Bold), QStringLiteral("谁来付？"))}) {
            const int pixelSize = int(std::lround(size));
            const double device = pixelSize * c.displayScale;
            const int lit = litPixels(text, pixelSize, weight, c.displayScale);
            // A glyph not drawn lights none; each of these lights a good share of its square.
            if (lit < device * device) {
                std::fprintf(stderr, "%s at %d points (%.0f device pixels): %d pixels lit\n", qPrintable(text), pixelSize,
                             device, lit);
                drawn = false;
            }
        }
    }
    std::fflush(stderr);
    std::_Exit(drawn ? 0 : 1);
}

TEST_P(GlyphSettingsTable, EveryLineIsDrawn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(drawLinesAndExit(GetParam()), ::testing::ExitedWithCode(0), "");
}

// Where FreeType's cache is off for the large glyphs, a font the views make
// whose glyphs stay within 64 device pixels on the screen keeps it, and the
// next size up does not. The probe: drawn at 100 device pixels with the
// painter keeping glyphs that large, a font with FreeType's cache lights
// nothing. Exits 0 where both hold.
[[noreturn]] void probeFreeTypeCacheAndExit(const ScreenCase& c)
{
    applyGlyphSettings({glyphScreen(c)});
    const int within = int(64 / c.displayScale);
    bool kept = true;
    for (const auto& [pixelSize, caches] : {std::pair(within, true), std::pair(within + 1, false)}) {
        const int lit = litPixels(QStringLiteral("字幕"), pixelSize, QFont::Medium, 100.0 / pixelSize);
        if ((lit == 0) != caches) {
            std::fprintf(stderr, "%d points: FreeType's cache %s\n", pixelSize, lit == 0 ? "on" : "off");
            kept = false;
        }
    }
    std::fflush(stderr);
    std::_Exit(kept ? 0 : 1);
}

TEST_P(GlyphSettingsTable, FontsWithinTheLimitKeepFreeTypesCache)
{
    if (!GetParam().keepsLargeGlyphs)
        GTEST_SKIP() << "FreeType's cache is on for every font here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(probeFreeTypeCacheAndExit(GetParam()), ::testing::ExitedWithCode(0), "");
}

// The display scale rises while the program runs (1.25 to 1.5 on a
// 1920 x 1080 screen): a font kept within the old limit that passes 64
// device pixels at the new scale is drawn, the one made before the rise
// included; a screen that stays within the old scale changes nothing.
// Exits 0 where all hold.
[[noreturn]] void riseScaleAndExit()
{
    const auto screen = [](double scale) { return GlyphScreen{QRectF(0, 0, 1920 / scale, 1080 / scale), scale}; };
    const QString text = QStringLiteral("谁来付");
    applyGlyphSettings({screen(1.25)});
    bool held = true;
    const auto expect = [&](const char* what, int lit, bool drawn) {
        if ((lit > 0) != drawn) {
            std::fprintf(stderr, "%s: %d pixels lit\n", what, lit);
            held = false;
        }
    };
    // 43 points is within 1.25's limit (51.2) and past 64 device pixels at 1.5.
    expect("before the rise", litPixels(text, 43, QFont::Black, 1.25), true);
    updateGlyphSettings({screen(1.0), screen(1.25)});
    expect("kept at no higher scale", litPixels(text, 30, QFont::Medium, 100.0 / 30), false);
    updateGlyphSettings({screen(1.5)});
    expect("made before the rise", litPixels(text, 43, QFont::Black, 1.5), true);
    expect("first made after the rise", litPixels(text, 45, QFont::Black, 1.5), true);
    std::fflush(stderr);
    std::_Exit(held ? 0 : 1);
}

TEST(GlyphSettingsWhileRunning, AScaleRisingLeavesNoLineUndrawn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(riseScaleAndExit(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, GlyphSettingsTable, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

} // namespace
