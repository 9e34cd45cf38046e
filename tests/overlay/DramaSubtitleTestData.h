#pragma once

// What the drama bar's tests share: the lines they show and the rooms the
// bar gives them on each screen and display scale.
#include "overlay/DramaSubtitleFit.h"
#include "overlay/OverlayLayout.h"
#include "models/AppPreferences.h"

#include <QSize>
#include <QString>

#include <vector>

inline const QString shortHeard = QStringLiteral("I never said that. You must have misheard me, Daniel.");
inline const QString shortTranslated = QStringLiteral("我从没那么说过。你一定是听错了，丹尼尔。");
inline const QString longHeard = QStringLiteral(
    "And that is exactly why we cannot leave tonight without the papers, the keys and the car that your brother promised us");
inline const QString longTranslated = QStringLiteral("这正是为什么我们今晚不能在没有文件、钥匙和你哥哥上周答应给我们的那辆车的情况下离开");
// 111 characters, one sentence: whole on two lines in a bar at rest.
inline const QString untranslated = QStringLiteral(
    "I told you we would meet at the station before the last train, but you never came and I waited there all night.");

// The rooms the bar's lines have on each screen and display scale, as the
// view lays them out: at rest, and what the controls leave.
struct BarRooms {
    const char* name;
    QSize screen;
    double displayScale;
    SubtitleRoom resting;
    SubtitleRoom controls;

    DramaSubtitleRooms rooms() const
    {
        const QSizeF points(qRound(screen.width() / displayScale), qRound(screen.height() / displayScale));
        // The window is laid out in whole points.
        return {double(overlayLayout(AppMode::drama, QRectF(QPointF(), points)).frame.size().toSize().width()), resting,
                controls};
    }
};
inline const BarRooms kBarRooms[] = {
    {"1366x768 at 1.0", {1366, 768}, 1.0, {958, 81.92, 128, 6.4}, {869, 77, 77, 6.4}},
    {"1366x768 at 1.4", {1366, 768}, 1.4, {828, 81.92, 128, 6.4}, {724, 77, 77, 6.4}},
    {"1366x768 at 1.8", {1366, 768}, 1.8, {639, 81.92, 128, 6.4}, {515, 77, 77, 6.4}},
    {"1920x1080 at 1.0", {1920, 1080}, 1.0, {1348, 96.64, 151, 7.55}, {1302, 100, 100, 7.55}},
    {"1920x1080 at 1.25", {1920, 1080}, 1.25, {1078, 81.92, 128, 6.4}, {1002, 77, 77, 6.4}},
    {"1920x1080 at 1.4", {1920, 1080}, 1.4, {962, 81.92, 128, 6.4}, {873, 77, 77, 6.4}},
    {"1920x1080 at 1.5", {1920, 1080}, 1.5, {898, 81.92, 128, 6.4}, {802, 77, 77, 6.4}},
    {"1920x1080 at 1.8", {1920, 1080}, 1.8, {828, 81.92, 128, 6.4}, {724, 77, 77, 6.4}},
    {"2560x1440 at 1.0", {2560, 1440}, 1.0, {1797, 112.64, 176, 8.8}, {1797, 125, 125, 8.8}},
    {"2560x1440 at 1.4", {2560, 1440}, 1.4, {1284, 92.16, 144, 7.2}, {1231, 93, 93, 7.2}},
    {"2560x1440 at 1.5", {2560, 1440}, 1.5, {1197, 85.76, 134, 6.7}, {1135, 83, 83, 6.7}},
    {"2560x1440 at 1.8", {2560, 1440}, 1.8, {998, 81.92, 128, 6.4}, {913, 77, 77, 6.4}},
    {"2560x1440 at 2.0", {2560, 1440}, 2.0, {898, 81.92, 128, 6.4}, {802, 77, 77, 6.4}},
    {"3840x2160 at 1.0", {3840, 2160}, 1.0, {2695, 112.64, 176, 8.8}, {2695, 125, 125, 8.8}},
    {"3840x2160 at 2.0", {3840, 2160}, 2.0, {1348, 96.64, 151, 7.55}, {1302, 100, 100, 7.55}},
};

// Every subtitle scale the buttons reach, smallest first.
inline std::vector<double> subtitleScales()
{
    std::vector<double> scales{AppPreferences::minimumDramaSubtitleScale};
    while (scales.back() < AppPreferences::maximumDramaSubtitleScale)
        scales.push_back(AppPreferences::steppedUp(scales.back(), AppPreferences::maximumDramaSubtitleScale));
    return scales;
}
