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

// The largest device pixel ratio the fonts that keep FreeType's cache were
// chosen for; 0 where none keeps it on purpose.
double cachedFontsRatio = 0;

QList<GlyphScreen> applicationScreens()
{
    QList<GlyphScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({QRectF(screen->availableGeometry()), screen->devicePixelRatio()});
    return screens;
}

// Looked at as the screen tells, and again once Qt has taken the change in.
void watchScreen(QScreen* screen)
{
    const auto look = [] {
        updateGlyphSettings(applicationScreens());
        QMetaObject::invokeMethod(qApp, [] { updateGlyphSettings(applicationScreens()); }, Qt::QueuedConnection);
    };
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qApp, look);
    QObject::connect(screen, &QScreen::geometryChanged, qApp, look);
}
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
    applyGlyphSettings(applicationScreens());
    if (cachedFontsRatio == 0)
        return;
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, [](QScreen* screen) {
        watchScreen(screen);
        updateGlyphSettings(applicationScreens());
    });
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
    cachedFontsRatio = 1;
    for (const GlyphScreen& screen : screens)
        cachedFontsRatio = std::max(cachedFontsRatio, screen.devicePixelRatio);
    AppFonts::keepFreeTypeCacheUpTo(kKeptGlyphPixels / cachedFontsRatio);
}

void updateGlyphSettings(const QList<GlyphScreen>& screens)
{
    if (cachedFontsRatio == 0)
        return;
    for (const GlyphScreen& screen : screens) {
        if (screen.devicePixelRatio > cachedFontsRatio) {
            cachedFontsRatio = 0;
            AppFonts::stopKeepingFreeTypeCache();
            return;
        }
    }
}
