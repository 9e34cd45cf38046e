#include "design/AppFonts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QThread>

#include <atomic>

namespace {
std::atomic<double> freeTypeCacheLimit{0};
std::atomic<bool> freshFonts{false};

// Qt reads QT_NO_FT_CACHE as it makes a font's glyph engine and keeps the
// engine for every later use of that font, so the engine made here, with
// the variable cleared for the moment, keeps FreeType's cache. Only on the
// thread that lays out the views: engines another thread makes meanwhile
// would keep the cache too, and miss the glyphs past 64 device pixels.
void keepFreeTypeCache(const QFont& font)
{
    const double limit = freeTypeCacheLimit.load();
    if (limit <= 0 || font.pixelSize() > limit)
        return;
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return;
    const QByteArray processSetting = qgetenv("QT_NO_FT_CACHE");
    qputenv("QT_NO_FT_CACHE", "0");
    QFontMetricsF(font).height();
    qputenv("QT_NO_FT_CACHE", processSetting);
}
} // namespace

void AppFonts::keepFreeTypeCacheUpTo(double pixelSize)
{
    freeTypeCacheLimit.store(pixelSize);
}

void AppFonts::stopKeepingFreeTypeCache()
{
    freeTypeCacheLimit.store(0);
    freshFonts.store(true);
}

QString AppFonts::family(Design design)
{
    return design == Monospaced ? QStringLiteral("Noto Sans Mono CJK SC") : QStringLiteral("Noto Sans CJK SC");
}

QFont AppFonts::make(double size, int weight, Design design)
{
    QFont font(family(design));
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(QFont::Weight(weight));
    if (design == Monospaced)
        font.setStyleHint(QFont::Monospace);
    // A strategy FreeType draws alike, so that Qt makes the font a new engine.
    if (freshFonts.load())
        font.setStyleStrategy(QFont::PreferQuality);
    keepFreeTypeCache(font);
    return font;
}
