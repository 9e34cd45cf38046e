import QtQuick
import Quillorbit.App
import Quillorbit.Design
import Quillorbit.MainWindow

// The main window: its chrome around the root view, which sets the size of
// the content area under the title bar that holds the window buttons.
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
            stripHeight: frame.titleBarHeight
        }

        WindowChromeConfigurator {
            objectName: "chromeConfigurator"
            anchors.fill: parent
            targetSize: Qt.size(setupWindowView.windowContentSize.width,
                                setupWindowView.windowContentSize.height + frame.titleBarHeight)
            minimumSize: Qt.size(setupWindowView.minimumWindowContentSize.width,
                                 setupWindowView.minimumWindowContentSize.height + frame.titleBarHeight)
        }

        SetupWindowView {
            id: setupWindowView
            objectName: "setupWindowView"
            // A fixed size under the title bar, centred when the window is
            // made larger; smaller only where the screen holds no more.
            x: Math.round((parent.width - width) / 2)
            y: frame.titleBarHeight + Math.round((parent.height - frame.titleBarHeight - height) / 2)
            width: Math.min(windowContentSize.width, parent.width)
            height: Math.min(windowContentSize.height, parent.height - frame.titleBarHeight)
            controller: QuillorbitApp.setupWindow
            window: window
        }

        // The window's content goes between the drag layer and the frame.

        WindowFrame {
            id: frame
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
