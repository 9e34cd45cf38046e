import QtQuick
import Quillorbit.App
import Quillorbit.Overlay

// The overlay's root view in drama mode as a bar over a dark video frame,
// with a stand-in for the end-of-session flow; the 800 × 600 screen state
// draws the bar at the width that screen lays out.
Item {
    id: root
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
        sessionEnd: QtObject {
            readonly property var saveFailure: root.galleryState === "save-failure"
                                               ? "保存历史失败：没有选择保存位置" : undefined
            readonly property string saveFailureAdvice: "请重新选择保存位置后再试"
            function answer(role) {}
            function dismissSaveFailure() {}
        }
    }
}
