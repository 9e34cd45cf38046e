import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Quillorbit.Design

// An on/off option as a checkbox with a text label. The whole row (box, gap
// and label) is one plain button that flips `checked`, without animation.
// The label takes the control's font and `labelColor` from its screen.
T.AbstractButton {
    id: control

    property color labelColor: "black"

    checkable: true
    padding: 0
    spacing: 8
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight

    contentItem: Row {
        spacing: control.spacing

        Item {
            id: box
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter

            RoundedSurface {
                anchors.fill: parent
                radius: 6
                antialiasing: true
                color: control.checked ? AppPalette.accent : Qt.rgba(1, 1, 1, 0.2)
                borderWidth: 1.4
                borderColor: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, control.checked ? 0.16 : 0.42)
            }

            // The check mark, drawn (there are no system symbols here): 12 points, bold, white.
            Shape {
                visible: control.checked
                anchors.centerIn: parent
                width: 12
                height: 12
                ShapePath {
                    strokeColor: "white"
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.RoundJoin
                    startX: 1; startY: 6.5
                    PathLine { x: 4.5; y: 10 }
                    PathLine { x: 11; y: 2 }
                }
            }
        }

        Text {
            text: control.text
            font: control.font
            color: control.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
