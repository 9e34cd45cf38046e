import QtQuick
import QtQuick.Shapes

// The small spinning indeterminate progress indicator: an open arc that
// turns while the item is visible and `running`.
Item {
    id: indicator

    property bool running: true
    property color color: Qt.rgba(0, 0, 0, 0.55)
    property real diameter: 16

    implicitWidth: diameter
    implicitHeight: diameter

    Shape {
        id: arc
        anchors.fill: parent
        ShapePath {
            strokeColor: indicator.color
            strokeWidth: Math.max(1.5, indicator.diameter / 9)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: indicator.diameter / 2
                centerY: indicator.diameter / 2
                radiusX: indicator.diameter / 2 - 1.5
                radiusY: indicator.diameter / 2 - 1.5
                startAngle: 0
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: indicator.running && indicator.visible
        }
    }
}
