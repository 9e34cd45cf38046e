/*
 * Maps the overlay's colour styles to display names and fixed RGBA values, and reads and writes
 * one colour as JSON. The lookups are stateless switches, each followed by a fallback return for a
 * value outside the enum. Cycling to the next style runs through one template that walks the
 * enum's JsonEnum table, so the row order in the header decides the cycling order.
 */
#include "models/OverlayColors.h"

#include "core/Json.h"

OverlayColorValue OverlayColorValue::fromJson(const JsonReader& reader)
{
    // The values are positional, so they must follow the member order; swapping two would still
    // compile, since all four are doubles.
    return OverlayColorValue{reader.required<double>("red"), reader.required<double>("green"),
                             reader.required<double>("blue"), reader.required<double>("alpha")};
}

void OverlayColorValue::toJson(JsonWriter& writer) const
{
    writer.put("red", red).put("green", green).put("blue", blue).put("alpha", alpha);
}

QString displayName(OverlayBackgroundStyle style)
{
    switch (style) {
    case OverlayBackgroundStyle::ocean: return QStringLiteral("海蓝");
    case OverlayBackgroundStyle::pearl: return QStringLiteral("珍珠");
    case OverlayBackgroundStyle::slate: return QStringLiteral("石墨");
    case OverlayBackgroundStyle::amber: return QStringLiteral("琥珀");
    }
    // Reached only by a value outside the enum. With no default label in the switch, a compiler
    // that checks enum coverage can still point out a new style without a name.
    return {};
}

QString displayName(OverlayTextStyle style)
{
    switch (style) {
    case OverlayTextStyle::warmWhite: return QStringLiteral("暖白");
    case OverlayTextStyle::pureWhite: return QStringLiteral("纯白");
    case OverlayTextStyle::charcoal: return QStringLiteral("深墨");
    case OverlayTextStyle::sky: return QStringLiteral("淡蓝");
    }
    return {};
}

OverlayColorValue defaultColorValue(OverlayBackgroundStyle style)
{
    switch (style) {
    case OverlayBackgroundStyle::ocean: return {0.36, 0.52, 0.76, 1};
    case OverlayBackgroundStyle::pearl: return {0.86, 0.88, 0.92, 1};
    case OverlayBackgroundStyle::slate: return {0.20, 0.24, 0.31, 1};
    case OverlayBackgroundStyle::amber: return {0.79, 0.58, 0.34, 1};
    }
    // Empty braces take the member defaults, so the fallback is opaque black (0, 0, 0, 1) and not
    // a transparent colour.
    return {};
}

OverlayColorValue defaultColorValue(OverlayTextStyle style)
{
    switch (style) {
    case OverlayTextStyle::warmWhite: return {0.98, 0.95, 0.90, 1};
    case OverlayTextStyle::pureWhite: return {1, 1, 1, 1};
    case OverlayTextStyle::charcoal: return {0.16, 0.18, 0.22, 1};
    case OverlayTextStyle::sky: return {0.86, 0.94, 1, 1};
    }
    return {};
}

OverlayColorValue colorValue(DramaSubtitleColorStyle style)
{
    switch (style) {
    case DramaSubtitleColorStyle::black: return {0.05, 0.06, 0.08, 1};
    case DramaSubtitleColorStyle::white: return {1, 1, 1, 1};
    case DramaSubtitleColorStyle::blue: return {0.36, 0.68, 1, 1};
    case DramaSubtitleColorStyle::red: return {1, 0.34, 0.34, 1};
    }
    return {};
}

OverlayColorValue shadowColorValue(OverlayTextStyle style)
{
    // charcoal (0.16, 0.18, 0.22) is the one dark text colour among the four, and a black shadow
    // would hardly stand out from it.
    if (style == OverlayTextStyle::charcoal)
        return {1, 1, 1, 0.1};
    return {0, 0, 0, 0.26};
}

namespace {

template <class E>
E following(E value)
{
    const auto& cases = JsonEnum<E>::values;
    const size_t count = std::size(cases);
    // The modulo makes the wrap: amber is row 3 of 4, so (3 + 1) % 4 = 0 leads back to ocean.
    for (size_t i = 0; i < count; ++i)
        if (cases[i].first == value)
            return cases[(i + 1) % count].first;
    // A value without a table row restarts the cycle at the first row.
    return cases[0].first;
}

} // namespace

OverlayBackgroundStyle next(OverlayBackgroundStyle style) { return following(style); }
OverlayTextStyle next(OverlayTextStyle style) { return following(style); }
DramaSubtitleColorStyle next(DramaSubtitleColorStyle style) { return following(style); }
