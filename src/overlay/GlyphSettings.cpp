#include "overlay/GlyphSettings.h"

#include "design/AppFonts.h"
#include "models/AppMode.h"
#include "overlay/DramaSubtitleFit.h"
#include "overlay/OverlayLayout.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {
// What Qt's painter and FreeType's cache keep unless told otherwise.
constexpr double kKeptGlyphPixels = 64;
} // namespace

double largestDramaGlyph(const GlyphScreen& screen)
{
    const double barWidth = overlayLayout(AppMode::drama, screen.area).frame.width();
    // The fit gives whole pixel sizes, the bar's upper line the larger.
    return std::lround(dramaSubtitleFontSizes(barWidth, 1).upper) * screen.devicePixelRatio;
}

bool keepsLargeGlyphs(const QList<GlyphScreen>& screens)
{
    return std::any_of(screens.begin(), screens.end(),
                       [](const GlyphScreen& screen) { return largestDramaGlyph(screen) > kKeptGlyphPixels; });
}

void applyGlyphSettings()
{
    QList<GlyphScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({QRectF(screen->availableGeometry()), screen->devicePixelRatio()});
    applyGlyphSettings(screens);
}

void applyGlyphSettings(const QList<GlyphScreen>& screens)
{
    if (!keepsLargeGlyphs(screens))
        return;
    if (!qEnvironmentVariableIsSet("QT_MAX_CACHED_GLYPH_SIZE"))
        qputenv("QT_MAX_CACHED_GLYPH_SIZE", "256");
    if (qEnvironmentVariableIsSet("QT_NO_FT_CACHE"))
        return;
    qputenv("QT_NO_FT_CACHE", "1");
    // Fonts whose glyphs stay within the limit on every screen keep the cache.
    double ratio = 1;
    for (const GlyphScreen& screen : screens)
        ratio = std::max(ratio, screen.devicePixelRatio);
    AppFonts::keepFreeTypeCacheUpTo(kKeptGlyphPixels / ratio);
}
