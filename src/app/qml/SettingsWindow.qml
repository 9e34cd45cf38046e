import QtQuick
import Quillorbit.App
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window ("设置"), built once and shown again on every
// opening: its content keeps its state while hidden, and resets what a
// closed window should forget when it hides.
Window {
    id: window

    title: qsTr("设置")
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 540
    height: 720
    color: AppPalette.windowSurface

    Item {
        objectName: "rootView"
        anchors.fill: parent
        clip: true

        MainBackdropView {
            anchors.fill: parent
        }

        WindowDragLayer {
            window: window
            movableByBackground: true
            resizable: true
        }

        MovableAuxiliaryWindowConfigurator {
            anchors.fill: parent
        }

        SettingsSheetView {
            objectName: "settingsSheetView"
            anchors.fill: parent
            controller: QuillorbitApp.settingsSheet
            shown: window.visible
            titleBarHeight: frame.titleBarHeight
        }

        Connections {
            target: QuillorbitApp.settingsSheet
            function onDismissRequested() {
                window.close()
            }
        }

        WindowFrame {
            id: frame
            anchors.fill: parent
            window: window
            resizable: true
        }
    }
}
