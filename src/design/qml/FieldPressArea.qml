import QtQuick

// Lies over an input's whole drawn box, under the input itself, so that a
// press on the box's padding, its icon or its rounded ends gives `field` the
// keyboard just as a press on the text does. The input and any button on
// the box keep their own presses; the wheel passes through.
MouseArea {
    id: area

    property Item field

    enabled: field !== null
    acceptedButtons: Qt.LeftButton
    onPressed: if (!area.field.activeFocus) area.field.forceActiveFocus(Qt.MouseFocusReason)
}
