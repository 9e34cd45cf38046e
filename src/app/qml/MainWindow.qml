import QtQuick
import Quillorbit.App
import Quillorbit.Design

// The main window. Its root view (the sign-in and mode screens) comes with
// the main-window subsystem; until then it is the empty panel of its size.
Window {
    id: window

    flags: Qt.Window | Qt.FramelessWindowHint
    // The scene's default; the configurator replaces it with the content size.
    width: 460
    height: 680
    color: AppPalette.windowSurface

    Item {
        objectName: "rootView"
        anchors.fill: parent

        WindowPanelBackground {
            anchors.fill: parent
        }

        WindowDragLayer {
            window: window
            resizable: true
        }

        WindowChromeConfigurator {
            objectName: "chromeConfigurator"
            anchors.fill: parent
            targetSize: Qt.size(460, 452)
            minimumSize: Qt.size(430, 452)
        }

        // The window's content goes between the drag layer and the frame.

        WindowFrame {
            anchors.fill: parent
            window: window
            resizable: true
        }
    }
}
