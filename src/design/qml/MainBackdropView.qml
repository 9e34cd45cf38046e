import QtQuick
import QtQuick.Shapes
import Quillorbit.Design

// The decorative backdrop behind the settings window and the preparation
// sheets: a diagonal three-colour gradient and three soft circles of fixed
// sizes. The circles are pre-rendered radial fades (X11 has no backdrop
// blur); the window or container they sit in clips them.
Item {
    id: backdrop

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: backdrop.width; y2: backdrop.height
                GradientStop { position: 0.0; color: Qt.rgba(0.94, 0.95, 0.99, 1) }
                GradientStop { position: 0.5; color: Qt.rgba(0.90, 0.94, 0.99, 1) }
                GradientStop { position: 1.0; color: Qt.rgba(0.95, 0.91, 0.88, 1) }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }

    SoftCircle { color: AppPalette.accentSoft; fillOpacity: 0.28; diameter: 420; blurRadius: 32; offsetX: -260; offsetY: -220 }
    SoftCircle { color: AppPalette.glow; fillOpacity: 0.24; diameter: 300; blurRadius: 34; offsetX: 220; offsetY: -200 }
    SoftCircle { color: "white"; fillOpacity: 0.42; diameter: 520; blurRadius: 90; offsetX: 140; offsetY: 220 }
}
