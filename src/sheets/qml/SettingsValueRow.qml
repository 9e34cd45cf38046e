import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// A settings caption with its value at the trailing edge, dimmed.
RowLayout {
    id: row

    required property string caption
    required property string value
    property string valueName

    Layout.fillWidth: true
    spacing: 8

    Text {
        text: row.caption
        font: AppFonts.font(13)
        color: AppPalette.ink
    }
    Item {
        Layout.fillWidth: true
    }
    Text {
        objectName: row.valueName
        text: row.value
        font: AppFonts.font(13)
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
