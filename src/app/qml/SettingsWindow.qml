import QtQuick
import Quillorbit.App
import Quillorbit.Design

// The settings window ("设置"). Its root view comes with the settings
// subsystem; until then it is the empty backdrop of its size.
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
        }

        MovableAuxiliaryWindowConfigurator {
            anchors.fill: parent
        }

        // The window's content goes between the drag layer and the frame.

        WindowFrame {
            anchors.fill: parent
            window: window
        }
    }
}
