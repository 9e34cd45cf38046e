import QtQuick
import Quillorbit.App
import Quillorbit.Sheets

// The settings window's content: states starting with "window" at the
// window's default size, the others tall enough for the whole column. A
// Window, so that the content's alerts know it as their parent.
Window {
    id: root
    property string galleryState
    width: 540
    height: galleryState.startsWith("window") ? 720 : 1560
    flags: Qt.Window | Qt.FramelessWindowHint

    SettingsSheetView {
        objectName: "settingsSheetView"
        anchors.fill: parent
        controller: QuillorbitApp.settingsSheet
    }
}
