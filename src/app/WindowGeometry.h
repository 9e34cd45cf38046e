#pragma once

#include "design/WindowFrameControl.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the main window goes, worked out without a display. The windows are
// frameless, so a frame is exactly its content area.

// What a window configurator has already applied, and to which window.
struct WindowChromeRecord {
    std::optional<quintptr> appliedWindow;
    std::optional<QSizeF> appliedSize;
};

// What one application of the main window's configurator does.
struct WindowChromePlan {
    // A window not configured before: chrome, activation and fronting.
    bool appliesChrome = false;
    // The frame and its limits are set (new window or new target size).
    bool placesFrame = false;
    QRectF frame;
    QSizeF minimumSize;
    QSizeF maximumSize;

    bool changesNothing() const { return !appliesChrome && !placesFrame; }
};

// Plans one application and records it in `record`. A new window is centred
// on `screenArea` (the available area of its screen, else of the primary
// screen; without either, on its current frame); a new target size keeps the
// current centre. Either way the frame stays on `screenArea`, no larger than
// it, and so does the minimum. A change of the minimum alone changes nothing.
WindowChromePlan planWindowChrome(WindowChromeRecord& record, quintptr window, QSizeF targetSize, QSizeF minimumSize,
                                  const QRectF& currentFrame, const std::optional<QRectF>& screenArea);

// Where a window of `size` opens on `screenArea`: centred on it, no larger than it.
QRectF openingFrame(QSizeF size, const QRectF& screenArea);

// The settings window's configurator: true when `window` has not had its chrome yet.
bool needsAuxiliaryChrome(WindowChromeRecord& record, quintptr window);
