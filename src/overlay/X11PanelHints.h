#pragma once

class QWindow;

// The overlay panel's hints to an X11 window manager (EWMH): on every
// desktop, out of the taskbar and the pager, kept above while pinned. They do
// nothing on other platforms. Main thread only.
namespace X11PanelHints {

// Before every show: the window manager reads these when it takes the window
// on and removes them when the window is withdrawn.
void prepareForMapping(QWindow& window, bool keptAbove);
// Right after a show: the same asked of the window manager, which may still
// have been letting go of the window from the previous hide when the
// properties were written.
void requestMappedState(QWindow& window, bool keptAbove);
// Pins or unpins without unmapping: asked of the window manager while the
// window is mapped, written directly while it is withdrawn (or no window
// manager runs).
void setKeptAbove(QWindow& window, bool keptAbove, bool mapped);

} // namespace X11PanelHints
