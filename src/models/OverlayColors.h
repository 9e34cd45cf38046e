/*
 * Defines a plain RGBA value and three style enums, with the string tables that name their cases.
 * The enums live in a namespace registered with Qt's meta-object system and are lifted into the
 * global scope by using-declarations. The tables do double duty: they pair each case with its
 * text, and next() steps through their rows. A new case therefore needs a table row as well as a
 * branch in the switches that handle its enum.
 */
#pragma once

#include "models/EnumSupport.h"

#include <QObject>

class JsonReader;
class JsonWriter;

// One sRGB colour. Nothing clamps a component: what is given or decoded is kept.
struct OverlayColorValue {
    Q_GADGET
    Q_PROPERTY(double red MEMBER red CONSTANT)
    Q_PROPERTY(double green MEMBER green CONSTANT)
    Q_PROPERTY(double blue MEMBER blue CONSTANT)
    Q_PROPERTY(double alpha MEMBER alpha CONSTANT)

public:
    double red = 0;
    double green = 0;
    double blue = 0;
    // Opaque by default, so a default-built colour is solid black; the lookups return exactly that
    // for a value outside their enum.
    double alpha = 1;

    // All four keys required (the alpha default does not apply to decoding).
    static OverlayColorValue fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    // Compares the doubles exactly, without a tolerance, so two colours that differ only by
    // rounding are unequal.
    friend bool operator==(const OverlayColorValue&, const OverlayColorValue&) = default;
};

namespace OverlayStyles {
// Q_ENUM_NS works only in a namespace that carries this macro.
Q_NAMESPACE
enum class OverlayBackgroundStyle { ocean, pearl, slate, amber };
Q_ENUM_NS(OverlayBackgroundStyle)
enum class OverlayTextStyle { warmWhite, pureWhite, charcoal, sky };
Q_ENUM_NS(OverlayTextStyle)
enum class DramaSubtitleColorStyle { black, white, blue, red };
Q_ENUM_NS(DramaSubtitleColorStyle)
} // namespace OverlayStyles
using OverlayStyles::DramaSubtitleColorStyle;
using OverlayStyles::OverlayBackgroundStyle;
using OverlayStyles::OverlayTextStyle;

// Keep the rows in declaration order: next() follows the rows and not the numeric enum values,
// giving ocean, pearl, slate, amber, then ocean again.
template <>
struct JsonEnum<OverlayBackgroundStyle> {
    static constexpr std::pair<OverlayBackgroundStyle, std::string_view> values[] = {
        {OverlayBackgroundStyle::ocean, "ocean"}, {OverlayBackgroundStyle::pearl, "pearl"},
        {OverlayBackgroundStyle::slate, "slate"}, {OverlayBackgroundStyle::amber, "amber"}};
};
// A case left out here could not be reached through next(), and calling next() on it would jump to
// warmWhite.
template <>
struct JsonEnum<OverlayTextStyle> {
    static constexpr std::pair<OverlayTextStyle, std::string_view> values[] = {
        {OverlayTextStyle::warmWhite, "warmWhite"}, {OverlayTextStyle::pureWhite, "pureWhite"},
        {OverlayTextStyle::charcoal, "charcoal"}, {OverlayTextStyle::sky, "sky"}};
};
template <>
struct JsonEnum<DramaSubtitleColorStyle> {
    static constexpr std::pair<DramaSubtitleColorStyle, std::string_view> values[] = {
        {DramaSubtitleColorStyle::black, "black"}, {DramaSubtitleColorStyle::white, "white"},
        {DramaSubtitleColorStyle::blue, "blue"}, {DramaSubtitleColorStyle::red, "red"}};
};

QString displayName(OverlayBackgroundStyle style);
QString displayName(OverlayTextStyle style);
OverlayColorValue defaultColorValue(OverlayBackgroundStyle style);
OverlayColorValue defaultColorValue(OverlayTextStyle style);
// Unlike the two overlay styles, the subtitle style has a colour lookup and a next() but no
// displayName() overload here.
OverlayColorValue colorValue(DramaSubtitleColorStyle style);
// Black at 0.26, except a light shadow under the dark text style.
OverlayColorValue shadowColorValue(OverlayTextStyle style);

// The following case in declaration order; the last wraps to the first.
OverlayBackgroundStyle next(OverlayBackgroundStyle style);
OverlayTextStyle next(OverlayTextStyle style);
DramaSubtitleColorStyle next(DramaSubtitleColorStyle style);
