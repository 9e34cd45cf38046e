#pragma once

#include "models/AppMode.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the overlay panel goes, worked out without a display. Areas are a
// screen's available geometry in logical pixels, y growing downwards.

struct OverlayLayout {
    QRectF frame;
    // The floor of the user's resizing.
    QSizeF minimumSize;
};

// Drama: a low bar across the bottom, its lower edge 18 px above the bottom of
// the area. The other modes: a large panel centred on the area, which the user
// may enlarge but not shrink.
OverlayLayout overlayLayout(AppMode mode, const QRectF& availableArea);

// The screen the panel is laid out on, as an index into `screenFrames` (the
// screens' full geometries): the application's focused window's screen, else
// its main window's, else the first screen under the pointer, else the
// primary screen; none without any of these.
std::optional<qsizetype> chooseOverlayScreen(std::optional<qsizetype> focusWindowScreen,
                                             std::optional<qsizetype> mainWindowScreen,
                                             const QList<QRect>& screenFrames, QPoint pointer,
                                             std::optional<qsizetype> primaryScreen);
