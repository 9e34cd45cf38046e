import QtQuick
import Quillorbit.Design
import Quillorbit.Overlay

// The overlay panel's window: the controller gives it its flags, frame and
// window-manager hints, and says whether a compositing manager blends its
// translucent surfaces. Dragging its background moves it; dragging within
// a few pixels of its border resizes it (down to its minimum size).
Window {
    id: panel

    required property SessionEndFlow sessionEnd
    property bool translucentSurfaces: true
    readonly property real resizeMargin: 6

    color: "transparent"

    function edgesAt(point) {
        let edges = 0
        if (point.x < resizeMargin) edges |= Qt.LeftEdge
        if (point.x >= width - resizeMargin) edges |= Qt.RightEdge
        if (point.y < resizeMargin) edges |= Qt.TopEdge
        if (point.y >= height - resizeMargin) edges |= Qt.BottomEdge
        return edges
    }

    // Under the views, so their controls take their own presses. The window
    // manager moves and resizes where it can; without one the window follows
    // the pointer by hand, as every window of ours does.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton

        WindowFrameControl {
            id: frameControl
            window: panel
        }

        onPressed: mouse => {
            const edges = panel.edgesAt(Qt.point(mouse.x, mouse.y))
            const at = mapToGlobal(mouse.x, mouse.y)
            if (edges)
                frameControl.beginResize(edges, at)
            else
                frameControl.beginMove(at)
        }
        onPositionChanged: mouse => frameControl.drag(mapToGlobal(mouse.x, mouse.y))
        onReleased: frameControl.endDrag()
    }

    FloatingOverlayView {
        objectName: "floatingOverlayView"
        anchors.fill: parent
        translucentSurfaces: panel.translucentSurfaces
        sessionEnd: panel.sessionEnd
    }
}
