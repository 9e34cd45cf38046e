import QtQuick
import Quillorbit.Design
import Quillorbit.Overlay

// Lecture mode's rounded container: a white surface at the stored opacity
// (none in transparent mode) with a hairline border, its corner radius and
// paddings following its size. The lecture view goes inside, filling
// `lectureContent`; its controller gives the looks. Without a compositing
// manager the surface is opaque.
Item {
    id: container

    required property bool translucentSurfaces
    required property LectureOverlayController controller
    default property alias content: lectureContent.data
    readonly property bool transparentMode: controller.transparentMode
    readonly property real backgroundOpacity: controller.backgroundOpacity

    function clamp(value, lower, upper) {
        return Math.min(Math.max(value, lower), upper)
    }
    readonly property real chromeWidth: Math.max(width, 520)
    readonly property real chromeHeight: Math.max(height, 320)
    readonly property real cornerRadius: clamp(Math.min(chromeWidth, chromeHeight) * 0.12, 24, 34)
    readonly property real horizontalPadding: clamp(chromeWidth * 0.04, 22, 42)
    readonly property real verticalPadding: clamp(chromeHeight * 0.1, 18, 34)

    RoundedSurface {
        objectName: "lectureSurface"
        anchors.fill: parent
        radius: container.cornerRadius
        antialiasing: true
        color: Qt.rgba(1, 1, 1, container.translucentSurfaces ? container.backgroundOpacity : 1)
        borderWidth: 1
        borderColor: container.transparentMode ? "transparent" : Qt.rgba(0, 0, 0, 0.08)
    }

    Item {
        id: lectureContent
        objectName: "lectureContent"
        anchors.fill: parent
        anchors.leftMargin: container.horizontalPadding
        anchors.rightMargin: container.horizontalPadding
        anchors.topMargin: container.verticalPadding
        anchors.bottomMargin: container.verticalPadding
    }
}
