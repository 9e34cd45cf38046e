import QtQuick
import Quillorbit.Design

// The surface behind every input row of the sign-in form and its dialogs:
// radius 28, white 0.56, white 0.68 outline. `field` names the row's input:
// a press anywhere on the surface gives it the keyboard.
RoundedSurface {
    id: surface

    property Item field: null

    radius: 28
    antialiasing: true
    color: Qt.rgba(1, 1, 1, 0.56)
    borderWidth: 1
    borderColor: Qt.rgba(1, 1, 1, 0.68)

    FieldPressArea {
        anchors.fill: parent
        field: surface.field
    }
}
