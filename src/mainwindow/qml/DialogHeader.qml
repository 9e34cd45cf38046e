import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// The head of an in-window panel: the title with its subtitle under it at
// the leading edge, the close button at the trailing one, tops aligned.
RowLayout {
    id: header

    property string title
    property string subtitle
    property real titleSize: 22
    property real subtitleSize: 12
    property real subtitleOpacity: 0.62
    property real textSpacing: 5
    property string closeName
    property bool closeEnabled: true

    signal closePressed()

    Layout.fillWidth: true
    spacing: 12

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: header.textSpacing
        Text {
            Layout.fillWidth: true
            text: header.title
            font: AppFonts.font(header.titleSize, Font.DemiBold, AppFonts.Rounded)
            // The CJK face's own line is much taller than the system one.
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(header.titleSize * 1.25)
            color: AppPalette.ink
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: header.subtitle
            font: AppFonts.font(header.subtitleSize, Font.Medium, AppFonts.Rounded)
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(header.subtitleSize * 1.3)
            color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, header.subtitleOpacity)
            wrapMode: Text.Wrap
        }
    }
    CloseButton {
        objectName: header.closeName
        Layout.alignment: Qt.AlignTop
        enabled: header.closeEnabled
        onClicked: header.closePressed()
    }
}
