import QtQuick
import Quillorbit.App
import Quillorbit.Overlay

// The overlay's root view in lecture mode at the panel's smallest size,
// over a dark desktop so the transparent mode shows, with the gallery's
// end-of-session flow.
Item {
    id: root
    required property SessionEndFlow sessionEnd
    property string galleryState: "empty"
    width: 1000
    height: 620

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#3a4a63" }
            GradientStop { position: 1; color: "#7c8fa8" }
        }
    }

    FloatingOverlayView {
        objectName: "floatingOverlayView"
        anchors.fill: parent
        translucentSurfaces: true
        sessionEnd: root.sessionEnd
    }
}
