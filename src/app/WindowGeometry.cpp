/*
 * Works out window frames by plain rectangle arithmetic, without touching a window. The
 * configurators' record is compared and updated in one call, so repeating a call with the same
 * values asks for work once and then for none.
 */
#include "app/WindowGeometry.h"

#include "design/WindowPlacement.h"

#include <algorithm>

namespace {
QRectF centredOn(const QRectF& reference, QSizeF size)
{
    // A size of 800 × 600 centred on 1920 × 1040 at the origin puts the corner at 560, 220.
    return QRectF(reference.center().x() - size.width() * 0.5, reference.center().y() - size.height() * 0.5,
                  size.width(), size.height());
}
} // namespace

WindowChromePlan planWindowChrome(WindowChromeRecord& record, quintptr window, QSizeF targetSize, QSizeF minimumSize,
                                  const QRectF& currentFrame, const std::optional<QRectF>& screenArea)
{
    WindowChromePlan plan;
    plan.appliesChrome = record.appliedWindow != window;
    // Exact comparison; the minimum takes no part.
    const bool sizeChanged = !record.appliedSize || *record.appliedSize != targetSize;
    plan.placesFrame = plan.appliesChrome || sizeChanged;
    if (plan.appliesChrome)
        record.appliedWindow = window;
    if (!plan.placesFrame)
        return plan;
    const QRectF reference = plan.appliesChrome && screenArea ? *screenArea : currentFrame;
    plan.frame = centredOn(reference, targetSize);
    plan.minimumSize = minimumSize;
    // Never past the screen's edges: a window taller than a small screen
    // (a large display scale) would hide its title bar and window buttons.
    if (screenArea) {
        plan.frame = keptWithin(plan.frame, *screenArea);
        // Width and height are limited separately: 900 × 700 on a 1280 × 600 area becomes 900 ×
        // 600.
        plan.minimumSize = minimumSize.boundedTo(screenArea->size());
    }
    plan.maximumSize = maximumWindowFrame;
    // The requested size is recorded, not the clipped one, so an unchanged target does not look
    // new on a small screen.
    record.appliedSize = targetSize;
    return plan;
}

QRectF openingFrame(QSizeF size, const QRectF& screenArea)
{
    return keptWithin(centredOn(screenArea, size), screenArea);
}

bool needsAuxiliaryChrome(WindowChromeRecord& record, quintptr window)
{
    if (record.appliedWindow == window)
        return false;
    record.appliedWindow = window;
    return true;
}
