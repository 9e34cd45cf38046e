import QtQuick
import Quillorbit.App
import Quillorbit.Overlay

// The overlay's root view in drama mode as a bar over a dark video frame,
// with the gallery's end-of-session flow; the 800 × 600 screen state draws
// the bar at the width that screen lays out.
Item {
    id: root
    required property SessionEndFlow sessionEnd
    property string galleryState: "idle"
    width: galleryState === "small-screen" ? 752 : 1100
    height: 140

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#3a4a5c" }
            GradientStop { position: 1; color: "#10151c" }
        }
    }

    FloatingOverlayView {
        objectName: "floatingOverlayView"
        anchors.fill: parent
        translucentSurfaces: true
        sessionEnd: root.sessionEnd
    }
}
