import QtQuick

// The card of the settings sections, the in-window dialogs and the
// preparation sheets. X11 cannot blur the desktop behind a window, so the
// ultra-thin material is a light translucent white.
PanelFrame {
    surfaceColor: Qt.rgba(1, 1, 1, 0.36)
    outlineColor: Qt.rgba(1, 1, 1, 0.44)
    shadowOpacity: 0.08
    shadowRadius: 26
    shadowOffsetY: 18
}
