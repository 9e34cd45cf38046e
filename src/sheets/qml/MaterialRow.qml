import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// One document of a sheet: its name over its character count on the input
// surface, with a trailing control or badge (the default property).
Item {
    id: row

    property string title
    property string detail
    default property alias trailing: trailingHolder.data

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 20

    InputSurface {
        anchors.fill: parent
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: row.title
                font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                color: AppPalette.ink
                elide: Text.ElideMiddle
            }
            Text {
                Layout.fillWidth: true
                text: row.detail
                font: AppFonts.font(11, Font.Medium)
                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.58)
            }
        }

        Item {
            id: trailingHolder
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
