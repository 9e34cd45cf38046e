#pragma once

class QWindow;

// Whether a compositing manager owns _NET_WM_CM_S<n> for the window's screen,
// so translucent pixels blend with what lies beneath; without one they show
// black. True off X11, where the platform composites. Main thread only.
bool compositingManagerRuns(QWindow& window);
