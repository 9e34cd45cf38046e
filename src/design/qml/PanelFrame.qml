import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// What GlassPanel and SolidPanel share: a leading-aligned column (spacing 18)
// spanning the full offered width, padded on all four sides, on a rounded
// surface (radius 28) with a 1-point outline and a shadow straight below.
Item {
    id: panel

    default property alias content: column.data
    property real padding: 24
    property color surfaceColor: "white"
    property color outlineColor: "white"
    property real shadowOpacity: 0.1
    property real shadowRadius: 24
    property real shadowOffsetY: 16

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    // Full width in a Layout and in a plain parent alike.
    width: parent ? parent.width : implicitWidth
    Layout.fillWidth: true

    SurfaceShadow {
        target: surface
        offsetY: panel.shadowOffsetY
        blurRadius: panel.shadowRadius
        color: Qt.rgba(0, 0, 0, panel.shadowOpacity)
    }

    RoundedSurface {
        id: surface
        anchors.fill: parent
        radius: 28
        color: panel.surfaceColor
        borderWidth: 1
        borderColor: panel.outlineColor
        antialiasing: true
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: panel.padding
        spacing: 18
    }
}
