import QtQuick
import Quillorbit.App
import Quillorbit.Overlay

// The overlay's root view in lecture mode at the panel's smallest size,
// over a dark desktop so the transparent mode shows, with a stand-in for
// the end-of-session flow.
Item {
    id: root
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
        sessionEnd: QtObject {
            readonly property var saveFailure: undefined
            readonly property string saveFailureAdvice: ""
            function answer(role) {}
            function dismissSaveFailure() {}
        }
    }
}
