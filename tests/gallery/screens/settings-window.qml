import QtQuick
import Quillorbit.App

// The settings window as the application shows it: states starting with
// "window" at the window's default size, the others tall enough for the
// whole column.
SettingsWindow {
    property string galleryState
    height: galleryState.startsWith("window") ? 720 : 1560
}
