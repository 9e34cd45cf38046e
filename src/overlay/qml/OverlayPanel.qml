import QtQuick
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

    Item {
        anchors.fill: parent

        DragHandler {
            target: null
            onActiveChanged: {
                if (!active)
                    return
                const edges = panel.edgesAt(centroid.pressPosition)
                if (edges)
                    panel.startSystemResize(edges)
                else
                    panel.startSystemMove()
            }
        }
    }

    FloatingOverlayView {
        objectName: "floatingOverlayView"
        anchors.fill: parent
        translucentSurfaces: panel.translucentSurfaces
        sessionEnd: panel.sessionEnd
    }
}
