/*
 * Builds each style's metrics from one of two bases: a gradient without a stroke, or translucent
 * white with a thin white stroke. The compact and mini kinds take the second base and override
 * sizes on it. The pressed look comes from the same metrics, whose brightness shift is added to
 * the colour being drawn.
 */
#include "design/ButtonStyles.h"

#include "design/AppPalette.h"

#include <algorithm>

namespace {
QColor white(float opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }

ButtonStyleMetrics gradient(QColor start, QColor end, QColor label, double pressed)
{
    ButtonStyleMetrics m;
    m.labelColor = label;
    m.fillStart = start;
    m.fillEnd = end;
    m.pressedBrightness = pressed;
    return m;
}

ButtonStyleMetrics softStroke(float fillOpacity)
{
    ButtonStyleMetrics m;
    m.labelColor = AppPalette::ink();
    // Equal ends make the fill solid.
    m.fillStart = m.fillEnd = white(fillOpacity);
    m.strokeColor = white(0.82f);
    m.strokeWidth = 1;
    m.pressedBrightness = -0.04;
    return m;
}
} // namespace

ButtonStyleMetrics ButtonStyles::metricsFor(Kind kind)
{
    switch (kind) {
    case PrimaryFill:
        return gradient(AppPalette::accent(), QColor::fromRgbF(0.24f, 0.43f, 0.91f), Qt::white, -0.06);
    case DestructiveFill:
        return gradient(QColor::fromRgbF(0.86f, 0.28f, 0.31f), QColor::fromRgbF(0.74f, 0.16f, 0.20f), Qt::white, -0.06);
    case SoftStroke:
        return softStroke(0.54f);
    // Horizontal padding and corner radius stay at the struct's default of 18.
    case CompactSoftStroke: {
        ButtonStyleMetrics m = softStroke(0.54f);
        m.fontPixelSize = 13;
        m.singleLine = true;
        m.verticalPadding = 8;
        return m;
    }
    case MiniSoftStroke: {
        ButtonStyleMetrics m = softStroke(0.52f);
        m.fontPixelSize = 12;
        m.roundedDesign = true;
        m.singleLine = true;
        m.horizontalPadding = 14;
        m.verticalPadding = 6;
        m.cornerRadius = 16;
        return m;
    }
    }
    // Reached only by a value outside the enum, which then looks like SoftStroke.
    return softStroke(0.54f);
}

QColor ButtonStyles::brightened(const QColor& color, double amount)
{
    const QColor rgb = color.toRgb();
    // With -0.06, a component of 0.56 becomes 0.50, and one of 0.03 stops at 0.
    const auto shift = [amount](float component) { return float(std::clamp(double(component) + amount, 0.0, 1.0)); };
    return QColor::fromRgbF(shift(rgb.redF()), shift(rgb.greenF()), shift(rgb.blueF()), rgb.alphaF());
}

QColor ButtonStyles::drawnColor(const QColor& color, Kind kind, bool pressed)
{
    return pressed ? brightened(color, metricsFor(kind).pressedBrightness) : color;
}
