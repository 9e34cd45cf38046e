// How the floating overlay looks while a session runs: the read-outs the
// overlay views draw from and the commands of their buttons. Every command
// but pinning changes the preferences, so it is saved at once.
#include "viewmodel/AppViewModel.h"

// Looked up afresh from the stored style on every call, so there is no second colour field to keep
// in step when the style changes.
OverlayColorValue AppViewModel::currentDramaSubtitleColorValue() const
{
    return colorValue(m_preferences.dramaSubtitleColorStyle);
}

void AppViewModel::toggleOverlayPinned()
{
    setIsOverlayPinned(!m_isOverlayPinned);
}

// Works in two updates: the first flips the flag, the second derives the opacity from the flag as
// it now stands, so their order matters. Starting from off, one call gives on and 0.02, the next
// gives off and 0.96.
void AppViewModel::cycleLectureBackgroundTransparency()
{
    updatePreferences([](AppPreferences& p) { p.lectureTransparentModeEnabled = !p.lectureTransparentModeEnabled; });
    // Whatever opacity was stored before: nearly clear when transparent, else the default.
    updatePreferences([](AppPreferences& p) {
        p.lectureOverlayBackgroundOpacity = p.lectureTransparentModeEnabled ? 0.02 : 0.96;
    });
}

// The views see the new style through currentDramaSubtitleColorValue().
void AppViewModel::cycleDramaSubtitleColor()
{
    updatePreferences([](AppPreferences& p) { p.dramaSubtitleColorStyle = next(p.dramaSubtitleColorStyle); });
}

// The size of a step is decided in AppPreferences; this passes only the present scale and the
// limit for that direction. Drama subtitles have limits of their own.
void AppViewModel::increaseDramaSubtitleScale()
{
    updatePreferences([](AppPreferences& p) {
        p.dramaSubtitleScale = AppPreferences::steppedUp(p.dramaSubtitleScale, AppPreferences::maximumDramaSubtitleScale);
    });
}

void AppViewModel::decreaseDramaSubtitleScale()
{
    updatePreferences([](AppPreferences& p) {
        p.dramaSubtitleScale = AppPreferences::steppedDown(p.dramaSubtitleScale, AppPreferences::minimumDramaSubtitleScale);
    });
}

// The defence and interview overlays share one pair of limits but keep separate scales, so
// resizing one leaves the other as it was.
void AppViewModel::increasePreOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.preOverlayTextScale = AppPreferences::steppedUp(p.preOverlayTextScale, AppPreferences::maximumOverlayTextScale);
    });
}

void AppViewModel::decreasePreOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.preOverlayTextScale = AppPreferences::steppedDown(p.preOverlayTextScale, AppPreferences::minimumOverlayTextScale);
    });
}

void AppViewModel::increaseInterviewOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.interviewOverlayTextScale = AppPreferences::steppedUp(p.interviewOverlayTextScale, AppPreferences::maximumOverlayTextScale);
    });
}

void AppViewModel::decreaseInterviewOverlayTextScale()
{
    updatePreferences([](AppPreferences& p) {
        p.interviewOverlayTextScale = AppPreferences::steppedDown(p.interviewOverlayTextScale, AppPreferences::minimumOverlayTextScale);
    });
}

// Hover reveal is a separate flag for each of the two modes, so switching it here does not touch
// the interview overlay.
void AppViewModel::togglePreHoverReveal()
{
    updatePreferences([](AppPreferences& p) { p.preHoverRevealEnabled = !p.preHoverRevealEnabled; });
}

void AppViewModel::toggleInterviewHoverReveal()
{
    updatePreferences([](AppPreferences& p) { p.interviewHoverRevealEnabled = !p.interviewHoverRevealEnabled; });
}
