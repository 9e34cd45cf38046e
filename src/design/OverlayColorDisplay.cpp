/*
 * Converts overlay colours between the model's plain components and QColor; the style functions
 * look up a style's value in the model and pass it through the same conversion.
 */
#include "design/OverlayColorDisplay.h"

#include <algorithm>

QColor displayColor(const OverlayColorValue& value)
{
    // A red of 1.2 stays 1.2, while an alpha of 1.2 becomes 1.
    return QColor::fromRgbF(float(value.red), float(value.green), float(value.blue), std::clamp(float(value.alpha), 0.0f, 1.0f));
}

OverlayColorValue fromDisplayColor(const QColor& color)
{
    if (!color.isValid())
        return OverlayColorValue{1, 1, 1, 1};
    // Extended colours keep their out-of-range components; every other spec converts to sRGB.
    const QColor srgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return OverlayColorValue{srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF()};
}

QColor tintColor(OverlayBackgroundStyle style)
{
    return displayColor(defaultColorValue(style));
}

QColor foregroundColor(OverlayTextStyle style)
{
    return displayColor(defaultColorValue(style));
}

QColor shadowColor(OverlayTextStyle style)
{
    return displayColor(shadowColorValue(style));
}
