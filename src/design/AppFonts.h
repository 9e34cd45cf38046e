#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The one place that turns "system font, size, weight, design" into a font.
// Sizes are logical pixels (the views' points). Chinese and Latin come from
// Noto Sans CJK SC; Debian has no rounded face that matches it, so the
// rounded design draws with the same family, and the monospaced design with
// its mono cut (the duration displays keep their digits still).
class AppFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Design { Default, Rounded, Monospaced };
    Q_ENUM(Design)

    using QObject::QObject;

    static QString family(Design design);
    static QFont make(double size, int weight, Design design);

    // Where the process has FreeType's glyph cache off (for glyphs past 64
    // device pixels, see GlyphSettings), fonts up to `pixelSize` made here
    // still get it: their glyphs never pass that size, and with the cache
    // off every layout loads them from FreeType again. 0: none.
    static void keepFreeTypeCacheUpTo(double pixelSize);
    // A screen's scale rose past the one that limit was made for: a font
    // kept within it may now pass 64 device pixels, and its engine, which
    // Qt keeps, would draw nothing there. Every font made from then on is
    // one Qt has not seen, without the cache.
    static void stopKeepingFreeTypeCache();

    // font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
    Q_INVOKABLE QFont font(double size, int weight = QFont::Normal, int design = Default) const
    {
        return make(size, weight, Design(design));
    }
};
