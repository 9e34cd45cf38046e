#pragma once

#include <QList>
#include <QRectF>

// How Qt draws glyphs on the software scene graph, decided at start from the
// process's screens (and narrowed should a screen's scale rise later). Qt's
// painter keeps glyphs up to 64 device pixels as pictures and fills the
// outline of each larger one every time it draws it. Told a larger size, it
// asks FreeType's own glyph cache first, which refuses every glyph over 64
// pixels (a size fixed when Qt was built) and hands back nothing, so such a
// glyph is not drawn at all; with that cache off, the painter's own keeps
// them as FreeType renders them. But with it off, every layout of a text
// loads its glyphs from FreeType again, the drama bar's fit and each lecture
// row alike.
//
// So where the drama bar's lines at the default subtitle size pass 64
// device pixels on a screen, the painter keeps glyphs up to 256 pixels and
// FreeType's cache is off, except for the fonts the views make whose
// glyphs stay within 64 device pixels on every screen (AppFonts); elsewhere
// both stay as Qt has them, and a line the student makes larger than that
// is filled from its outline: drawn either way.

struct GlyphScreen {
    // Available geometry, in points.
    QRectF area;
    double devicePixelRatio = 1;
};

// The largest glyph the drama bar's lines take on `screen` at the default
// subtitle size, in device pixels.
double largestDramaGlyph(const GlyphScreen& screen);

// Whether the painter keeps glyphs past 64 device pixels, FreeType's cache off.
bool keepsLargeGlyphs(const QList<GlyphScreen>& screens);

// The decision, as environment variables Qt reads as it draws (none the
// user set), for the application's screens or those given. Once a
// QGuiApplication exists, before anything lays out or draws text.
void applyGlyphSettings();
void applyGlyphSettings(const QList<GlyphScreen>& screens);

// The screens changed while running (the program's settings watch them):
// where one's device pixel ratio passes the largest the fonts keeping
// FreeType's cache were chosen for, fonts made from then on do without it.
void updateGlyphSettings(const QList<GlyphScreen>& screens);
