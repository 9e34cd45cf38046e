import QtQuick
import Quillorbit.Design

// The surface behind every input row of the sign-in form and its dialogs:
// radius 28, white 0.56, white 0.68 outline.
RoundedSurface {
    radius: 28
    antialiasing: true
    color: Qt.rgba(1, 1, 1, 0.56)
    borderWidth: 1
    borderColor: Qt.rgba(1, 1, 1, 0.68)
}
