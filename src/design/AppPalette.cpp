/*
 * Holds seven fixed, opaque sRGB colours and hands each out by reference. The macro generates one
 * file-local function per colour, and the public accessors forward to those, so C++ callers and
 * the QML properties read the same objects.
 */
#include "design/AppPalette.h"

namespace {
// Function-local statics: built once, thread-safe on first use.
#define QUILLORBIT_PALETTE_COLOR(name, r, g, b)          \
    const QColor& name##Color()                         \
    {                                                   \
        static const QColor color = QColor::fromRgbF(r, g, b, 1.0f); \
        return color;                                   \
    }
// Components are fractions of 1: ink's red of 0.12 is about 31 of 255.
QUILLORBIT_PALETTE_COLOR(ink, 0.12f, 0.16f, 0.24f)
QUILLORBIT_PALETTE_COLOR(accent, 0.33f, 0.56f, 0.98f)
QUILLORBIT_PALETTE_COLOR(accentSoft, 0.48f, 0.76f, 1.0f)
QUILLORBIT_PALETTE_COLOR(glow, 0.95f, 0.63f, 0.47f)
QUILLORBIT_PALETTE_COLOR(success, 0.19f, 0.66f, 0.54f)
QUILLORBIT_PALETTE_COLOR(danger, 0.85f, 0.28f, 0.34f)
QUILLORBIT_PALETTE_COLOR(windowSurface, 0.74f, 0.77f, 0.82f)
#undef QUILLORBIT_PALETTE_COLOR
} // namespace

// The reference stays good until static destruction at exit.
const QColor& AppPalette::ink() { return inkColor(); }
const QColor& AppPalette::accent() { return accentColor(); }
const QColor& AppPalette::accentSoft() { return accentSoftColor(); }
const QColor& AppPalette::glow() { return glowColor(); }
const QColor& AppPalette::success() { return successColor(); }
const QColor& AppPalette::danger() { return dangerColor(); }
const QColor& AppPalette::windowSurface() { return windowSurfaceColor(); }
