import QtQuick
import Quillorbit.App
import Quillorbit.Design

// Moving a frameless window by dragging: the top strip, or the whole
// background (`movableByBackground`). It lies under the window's content, so
// controls on top receive their clicks and only bare background moves the
// window; WindowFrame's buttons and edges lie over the content.
MouseArea {
    id: layer

    required property Window window
    property bool movableByBackground: false
    // Double-clicking the strip zooms a resizable window.
    property bool resizable: false
    property real stripHeight: 28

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    height: movableByBackground ? parent.height : stripHeight
    acceptedButtons: Qt.LeftButton

    WindowFrameControl {
        id: control
        window: layer.window
    }

    onPressed: (mouse) => control.beginMove(mapToGlobal(mouse.x, mouse.y))
    onPositionChanged: (mouse) => control.drag(mapToGlobal(mouse.x, mouse.y))
    onReleased: control.endDrag()
    onDoubleClicked: if (layer.resizable) control.toggleZoom()
}
