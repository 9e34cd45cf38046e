import QtQuick
import QtQuick.Shapes

// A filled circle blurred by `blurRadius`, centred in its parent and then
// moved by the offset (y grows downwards). The blur is drawn as a radial fade
// from the circle's inner edge to its outer edge; the sizes never scale.
Shape {
    id: circle

    property color color: "white"
    property real fillOpacity: 1
    property real diameter: 100
    property real blurRadius: 0
    property real offsetX: 0
    property real offsetY: 0

    readonly property real outerRadius: diameter / 2 + blurRadius
    readonly property real innerRadius: Math.max(0, diameter / 2 - blurRadius)

    width: outerRadius * 2
    height: outerRadius * 2
    x: (parent ? parent.width : 0) / 2 - outerRadius + offsetX
    y: (parent ? parent.height : 0) / 2 - outerRadius + offsetY

    ShapePath {
        strokeWidth: -1
        fillGradient: RadialGradient {
            centerX: circle.outerRadius; centerY: circle.outerRadius
            centerRadius: circle.outerRadius
            focalX: circle.outerRadius; focalY: circle.outerRadius
            GradientStop { position: 0.0; color: Qt.rgba(circle.color.r, circle.color.g, circle.color.b, circle.fillOpacity) }
            GradientStop { position: circle.innerRadius / circle.outerRadius; color: Qt.rgba(circle.color.r, circle.color.g, circle.color.b, circle.fillOpacity) }
            GradientStop { position: 0.5 + circle.innerRadius / circle.outerRadius / 2; color: Qt.rgba(circle.color.r, circle.color.g, circle.color.b, circle.fillOpacity / 2) }
            GradientStop { position: 1.0; color: Qt.rgba(circle.color.r, circle.color.g, circle.color.b, 0) }
        }
        PathAngleArc {
            centerX: circle.outerRadius; centerY: circle.outerRadius
            radiusX: circle.outerRadius; radiusY: circle.outerRadius
            startAngle: 0; sweepAngle: 360
        }
    }
}
