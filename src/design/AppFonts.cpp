#include "design/AppFonts.h"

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
    return font;
}
