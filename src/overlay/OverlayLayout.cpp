#include "overlay/OverlayLayout.h"

#include <algorithm>

namespace {
constexpr double dramaMinimumWidth = 760;
constexpr double dramaMinimumHeight = 120;
} // namespace

OverlayLayout overlayLayout(AppMode mode, const QRectF& area)
{
    const double w = area.width();
    const double h = area.height();
    const double midX = area.x() + w / 2;
    // The floor comes first and the cap wins where the two conflict.
    if (mode == AppMode::drama) {
        const double width = std::min(std::max(920.0, w * 0.78), w - 48);
        const double height = std::min(std::max(128.0, h * 0.14), 176.0);
        const double bottom = area.y() + h - 18;
        // On a screen too narrow for the usual floor the floor follows the bar,
        // so the bar never has to outgrow the screen.
        return {QRectF(midX - width / 2, bottom - height, width, height),
                QSizeF(std::min(dramaMinimumWidth, width), dramaMinimumHeight)};
    }
    const double width = std::min(std::max(780.0, w * 0.58), w - 48);
    const double height = std::min(std::max(520.0, h * 0.52), h - 48);
    const double midY = area.y() + h / 2;
    return {QRectF(midX - width / 2, midY - height / 2, width, height), QSizeF(width, height)};
}

std::optional<qsizetype> chooseOverlayScreen(std::optional<qsizetype> focusWindowScreen,
                                             std::optional<qsizetype> mainWindowScreen,
                                             const QList<QRect>& screenFrames, QPoint pointer,
                                             std::optional<qsizetype> primaryScreen)
{
    if (focusWindowScreen)
        return focusWindowScreen;
    if (mainWindowScreen)
        return mainWindowScreen;
    for (qsizetype i = 0; i < screenFrames.size(); ++i)
        if (screenFrames[i].contains(pointer))
            return i;
    return primaryScreen;
}
