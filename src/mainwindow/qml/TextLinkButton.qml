import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// A plain text button in the accent colour: "忘记密码" and the titles of the
// two legal documents (underlined).
T.AbstractButton {
    id: link

    property bool underlined: false

    padding: 0
    focusPolicy: Qt.NoFocus
    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    contentItem: Text {
        id: label
        text: link.text
        font.family: link.font.family
        font.pixelSize: link.font.pixelSize
        font.weight: link.font.weight
        font.underline: link.underlined
        color: AppPalette.accent
    }
}
