import QtQuick

// Where a scrolling area cuts its content: the colour the content lies on
// fades in over `size` points at the top edge while content lies above it,
// and at the bottom edge while content lies below, so a line cut there
// fades out instead of ending in half its letters. The owner lays it over
// the area (`parent: area`); both scene graphs draw it.
Item {
    id: fade

    required property Flickable area
    required property color surfaceColor
    property real size: 18

    anchors.fill: parent

    Rectangle {
        id: topFade
        objectName: "topEdgeFade"
        width: fade.width
        height: Math.min(fade.size, fade.height / 3)
        visible: fade.area.contentY > fade.area.originY + 0.5
        gradient: Gradient {
            GradientStop { position: 0; color: fade.surfaceColor }
            GradientStop { position: 1; color: Qt.rgba(fade.surfaceColor.r, fade.surfaceColor.g, fade.surfaceColor.b, 0) }
        }
    }
    // The same, upside down.
    Rectangle {
        objectName: "bottomEdgeFade"
        y: fade.height - height
        width: topFade.width
        height: topFade.height
        rotation: 180
        gradient: topFade.gradient
        visible: fade.area.contentY + fade.area.height < fade.area.originY + fade.area.contentHeight - 0.5
    }
}
