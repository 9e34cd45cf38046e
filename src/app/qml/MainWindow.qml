import QtQuick
import Quillorbit.App
import Quillorbit.Design
import Quillorbit.MainWindow

// The main window: its chrome around the root view, which sets the size.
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
            targetSize: setupWindowView.windowContentSize
            minimumSize: setupWindowView.minimumWindowContentSize
        }

        SetupWindowView {
            id: setupWindowView
            objectName: "setupWindowView"
            // A fixed size, centred when the window is made larger.
            anchors.centerIn: parent
            width: windowContentSize.width
            height: windowContentSize.height
            controller: QuillorbitApp.setupWindow
            window: window
        }

        // The window's content goes between the drag layer and the frame.

        WindowFrame {
            anchors.fill: parent
            window: window
            resizable: true
        }
    }

    // The platform's quit command, from any of the application's windows.
    Shortcut {
        sequence: StandardKey.Quit
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
