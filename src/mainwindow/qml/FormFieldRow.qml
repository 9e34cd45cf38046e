import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// An input row of the sign-in form and the reset dialog: the leading icon,
// the field and, for a password row, the eye button that shows the text in
// plain. One field whose echo mode the eye switches, so the text and the
// keyboard focus stay through the reveal. With a `focusKey` the row takes
// the keyboard focus whenever `focusTarget` turns true and reports its own
// focus changes through `focusEntered` / `focusLeft`. A press anywhere on
// the row but the eye gives the field the keyboard.
Item {
    id: row

    property string icon
    property string placeholder
    property string text
    property bool compact: false
    property bool secure: false
    property bool revealed: false
    property bool focusTarget: false
    property string fieldName
    property string eyeName
    readonly property alias field: input

    signal edited(string text)
    signal revealToggled()
    signal focusEntered()
    signal focusLeft()

    implicitHeight: content.implicitHeight + 2 * (compact ? 10 : 14)
    Layout.fillWidth: true

    onFocusTargetChanged: if (focusTarget) input.forceActiveFocus()
    Component.onCompleted: if (focusTarget) input.forceActiveFocus()

    FieldBackground {
        objectName: row.fieldName + "Box"
        anchors.fill: parent
        field: input
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        spacing: 14

        SymbolIcon {
            objectName: row.fieldName + "Icon"
            Layout.preferredWidth: 24
            name: row.icon
            size: 17
            weight: Font.Medium
            color: Qt.rgba(0, 0, 0, 0.36)
        }

        FormTextField {
            id: input
            objectName: row.fieldName
            Layout.fillWidth: true
            placeholderText: row.placeholder
            text: row.text
            echoMode: row.secure && !row.revealed ? TextInput.Password : TextInput.Normal
            onEdited: value => row.edited(value)
            onActiveFocusChanged: activeFocus ? row.focusEntered() : row.focusLeft()
        }

        RoundIconButton {
            objectName: row.eyeName
            visible: row.secure
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            diameter: 24
            focusPolicy: Qt.NoFocus
            symbol: row.revealed ? "eye.slash" : "eye"
            symbolSize: 14
            symbolWeight: Font.DemiBold
            contentColor: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.52)
            fillColor: "transparent"
            strokeColor: "transparent"
            onClicked: row.revealToggled()
        }
    }
}
