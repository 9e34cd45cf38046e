#pragma once

#include "models/OverlayColors.h"

#include <QColor>

// The overlay colour styles as the views draw them.

// sRGB components as given; components outside 0 to 1 stay (extended sRGB).
// Only alpha is held to 0 to 1, since the colour type refuses any other opacity.
QColor displayColor(const OverlayColorValue& value);
// The colour in sRGB; one without an sRGB form (an invalid colour) gives opaque white.
OverlayColorValue fromDisplayColor(const QColor& color);

QColor tintColor(OverlayBackgroundStyle style);
QColor foregroundColor(OverlayTextStyle style);
QColor shadowColor(OverlayTextStyle style);
