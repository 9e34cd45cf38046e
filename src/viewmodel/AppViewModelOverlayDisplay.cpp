// How the floating overlay looks while a session runs: the read-outs the
// overlay views draw from and the commands of their buttons. Every command
// but pinning changes the preferences, so it is saved at once.
#include "viewmodel/AppViewModel.h"

#include <algorithm>

namespace {
// Added and subtracted in plain double arithmetic and not rounded: the stored
// scale carries the usual binary residue (1.2000000000000002).
constexpr double scaleStep = 0.1;
constexpr double minimumDramaSubtitleScale = 0.7;
constexpr double maximumDramaSubtitleScale = 1.8;

double steppedUp(double value, double upper)
{
    return std::min(upper, value + scaleStep);
}

double steppedDown(double value, double lower)
{
    return std::max(lower, value - scaleStep);
}
} // namespace

OverlayColorValue AppViewModel::currentDramaSubtitleColorValue() const
{
    return colorValue(m_preferences.dramaSubtitleColorStyle);
}

void AppViewModel::toggleOverlayPinned()
{
    setIsOverlayPinned(!m_isOverlayPinned);
}

void AppViewModel::cycleLectureBackgroundTransparency()
{
    updatePreferences([](AppPreferences& p) { p.lectureTransparentModeEnabled = !p.lectureTransparentModeEnabled; });
    // Whatever opacity was stored before: nearly clear when transparent, else the default.
    updatePreferences([](AppPreferences& p) {
        p.lectureOverlayBackgroundOpacity = p.lectureTransparentModeEnabled ? 0.02 : 0.96;
    });
}

void AppViewModel::cycleDramaSubtitleColor()
{
    updatePreferences([](AppPreferences& p) { p.dramaSubtitleColorStyle = next(p.dramaSubtitleColorStyle); });
}

void AppViewModel::increaseDramaSubtitleScale()
{
    updatePreferences([](AppPreferences& p) { p.dramaSubtitleScale = steppedUp(p.dramaSubtitleScale, maximumDramaSubtitleScale); });
}

void AppViewModel::decreaseDramaSubtitleScale()
{
    updatePreferences([](AppPreferences& p) { p.dramaSubtitleScale = steppedDown(p.dramaSubtitleScale, minimumDramaSubtitleScale); });
}

void AppViewModel::increasePreOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.preOverlayTextScale = steppedUp(p.preOverlayTextScale, AppPreferences::maximumOverlayTextScale);
    });
}

void AppViewModel::decreasePreOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.preOverlayTextScale = steppedDown(p.preOverlayTextScale, AppPreferences::minimumOverlayTextScale);
    });
}

void AppViewModel::increaseInterviewOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.interviewOverlayTextScale = steppedUp(p.interviewOverlayTextScale, AppPreferences::maximumOverlayTextScale);
    });
}

void AppViewModel::decreaseInterviewOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.interviewOverlayTextScale = steppedDown(p.interviewOverlayTextScale, AppPreferences::minimumOverlayTextScale);
    });
}

void AppViewModel::togglePreHoverReveal()
{
    updatePreferences([](AppPreferences& p) { p.preHoverRevealEnabled = !p.preHoverRevealEnabled; });
}

void AppViewModel::toggleInterviewHoverReveal()
{
    updatePreferences([](AppPreferences& p) { p.interviewHoverRevealEnabled = !p.interviewHoverRevealEnabled; });
}
