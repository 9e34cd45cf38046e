#include "design/Symbols.h"

#include <array>
#include <utility>

namespace {
// Symbol name → code point of the icon font. Two names may share a glyph
// where the font has no closer one (the font draws every icon filled).
constexpr std::array<std::pair<const char*, char16_t>, 24> kSymbols{{
    {"arrow.left.arrow.right", 0xe8d4}, // swap_horiz
    {"arrow.right", 0xe5c8},            // arrow_forward
    {"checkmark", 0xe5ca},              // check
    {"checkmark.shield", 0xe8e8},       // verified_user
    {"chevron.down", 0xe5cf},           // expand_more
    {"chevron.left", 0xe5cb},
    {"chevron.right", 0xe5cc},
    {"circle.lefthalf.filled", 0xeb37}, // contrast
    {"envelope", 0xe0e1},               // mail_outline
    {"eye", 0xe8f4},                    // visibility
    {"eye.slash", 0xe8f5},              // visibility_off
    {"eye.slash.fill", 0xe8f5},
    {"gearshape", 0xe8b8},              // settings
    {"lock", 0xe897},
    {"lock.rotation", 0xeade},          // lock_reset
    {"number.square", 0xf045},          // pin
    {"paintpalette.fill", 0xe40a},      // palette
    // The font has no outlined push pin: the unpinned state is the pin
    // struck through, so the two states never look alike.
    {"pin", 0xe0c7},                    // location_off
    {"pin.fill", 0xf10d},               // push_pin
    {"square.fill.on.square.fill", 0xe3e0}, // filter_none
    {"textformat.size", 0xe245},        // format_size
    {"trash", 0xe872},                  // delete
    {"waveform.and.mic", 0xe8c8},       // settings_voice
    {"xmark", 0xe5cd},                  // close
}};
} // namespace

QString Symbols::fontFamily()
{
    return QStringLiteral("Material Icons");
}

QString Symbols::glyph(const QString& name)
{
    for (const auto& [symbol, codePoint] : kSymbols)
        if (name == QLatin1String(symbol))
            return QString(QChar(codePoint));
    return {};
}

QStringList Symbols::names()
{
    QStringList all;
    for (const auto& entry : kSymbols)
        all.push_back(QString::fromLatin1(entry.first));
    return all;
}
