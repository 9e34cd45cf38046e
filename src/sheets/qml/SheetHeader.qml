import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// A sheet's top row: its title on the leading side, the close control on
// the trailing side, both aligned to the top.
RowLayout {
    id: header

    property string title
    property real titleSize: 26
    property string closeButtonName: "sheetCloseButton"

    signal closeClicked()

    Layout.fillWidth: true
    spacing: 8

    Text {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: header.title
        font: AppFonts.font(header.titleSize, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.ink
        wrapMode: Text.Wrap
    }

    CloseButton {
        objectName: header.closeButtonName
        Layout.alignment: Qt.AlignTop
        onClicked: header.closeClicked()
    }
}
