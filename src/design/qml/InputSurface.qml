import QtQuick
import Quillorbit.Design

// The surface behind text inputs, path boxes and document rows of the sheets
// and the settings window: radius 18, white 0.58, white 0.76 outline. Under
// an input, `field` names it: a press anywhere on the surface gives it the
// keyboard.
RoundedSurface {
    id: surface

    property Item field: null

    radius: 18
    antialiasing: true
    color: Qt.rgba(1, 1, 1, 0.58)
    borderWidth: 1
    borderColor: Qt.rgba(1, 1, 1, 0.76)

    FieldPressArea {
        anchors.fill: parent
        field: surface.field
    }
}
