import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// The code row of the registration form and the reset dialog: the fixed
// "number.square" icon and "验证码" prompt, the field and the send button.
// The field stays editable while the button is disabled; a press anywhere
// on the row but the enabled button gives the field the keyboard.
Item {
    id: row

    property string text
    property string buttonTitle: "发送验证码"
    property bool buttonDisabled: false
    property bool compact: false
    property string fieldName
    property string buttonName

    signal edited(string text)
    signal sendPressed()

    implicitHeight: content.implicitHeight + 2 * (compact ? 8 : 10)
    Layout.fillWidth: true

    FieldBackground {
        objectName: row.fieldName + "Box"
        anchors.fill: parent
        field: codeField
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        spacing: 12

        SymbolIcon {
            objectName: row.fieldName + "Icon"
            Layout.preferredWidth: 24
            name: "number.square"
            size: 17
            weight: Font.Medium
            color: Qt.rgba(0, 0, 0, 0.36)
        }

        FormTextField {
            id: codeField
            objectName: row.fieldName
            Layout.fillWidth: true
            placeholderText: "验证码"
            text: row.text
            onEdited: value => row.edited(value)
        }

        CompactSoftStrokeButtonStyle {
            objectName: row.buttonName
            text: row.buttonTitle
            enabled: !row.buttonDisabled
            focusPolicy: Qt.NoFocus
            onClicked: row.sendPressed()
        }
    }
}
