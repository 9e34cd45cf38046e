import QtQuick
import Quillorbit.App
import Quillorbit.Design
import Quillorbit.MainWindow

// The main window's root view at its own size, over the fixture's view model.
Window {
    id: root
    property string galleryState
    width: view.windowContentSize.width
    height: view.windowContentSize.height
    color: AppPalette.windowSurface

    SetupWindowView {
        id: view
        anchors.fill: parent
        controller: QuillorbitApp.setupWindow
        window: root
    }
}
