import QtQuick
import Quillorbit.App
import Quillorbit.Overlay

// The overlay's root view in interview or thesis-defence mode at a common
// panel size, over a dark desktop (so a faded card shows it), with the
// gallery's end-of-session flow. The margin lets the pointer leave the view.
Item {
    id: root
    required property SessionEndFlow sessionEnd
    property string galleryState: "interview-waiting"
    width: 1000
    height: 640

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#3a4a63" }
            GradientStop { position: 1; color: "#7c8fa8" }
        }
    }

    FloatingOverlayView {
        objectName: "floatingOverlayView"
        x: 20
        y: 20
        width: root.galleryState.indexOf("minimum") >= 0 ? 780 : 960
        height: root.galleryState.indexOf("minimum") >= 0 ? 520 : 600
        translucentSurfaces: true
        sessionEnd: root.sessionEnd
    }
}
