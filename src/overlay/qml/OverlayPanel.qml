import QtQuick
import Quillorbit.Overlay

// The overlay panel's window: the controller gives it its flags, frame and
// window-manager hints, and says whether a compositing manager blends its
// translucent surfaces.
Window {
    id: panel

    required property SessionEndFlow sessionEnd
    property bool translucentSurfaces: true

    color: "transparent"

    FloatingOverlayView {
        objectName: "floatingOverlayView"
        anchors.fill: parent
        translucentSurfaces: panel.translucentSurfaces
        sessionEnd: panel.sessionEnd
    }
}
