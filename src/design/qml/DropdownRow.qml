import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// One choice of a dropdown: the title (and, when given, a `detail` line
// under it that wraps and is never cut), then a flexible gap of at least 10
// points and, for the current value, a "checkmark" in the accent colour, on
// a rounded highlight of the accent at 0.12. The whole rounded rectangle is
// a tap target without pressed or pointer-over look. The defaults are the
// language rows; the audio-source and answer-length rows pass their own sizes.
Item {
    id: row

    property string title
    property bool selected: false
    property font font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
    property color textColor: AppPalette.ink
    property string detail
    property font detailFont: AppFonts.font(11, Font.Medium, AppFonts.Rounded)
    property color detailColor: Qt.rgba(0, 0, 0, 0.62)
    property real horizontalPadding: 14
    property real verticalPadding: 10
    property real radius: 16
    property real checkmarkSize: 11
    readonly property alias label: label

    signal activated()

    implicitWidth: 284
    implicitHeight: content.implicitHeight + 2 * verticalPadding

    RoundedSurface {
        anchors.fill: parent
        radius: row.radius
        antialiasing: true
        color: row.selected ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.12) : "transparent"
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: row.horizontalPadding
        anchors.rightMargin: row.horizontalPadding
        anchors.topMargin: row.verticalPadding
        anchors.bottomMargin: row.verticalPadding
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                id: label
                Layout.fillWidth: true
                text: row.title
                font: row.font
                color: row.textColor
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "detail"
                Layout.fillWidth: true
                visible: row.detail !== ""
                text: row.detail
                font: row.detailFont
                color: row.detailColor
                wrapMode: Text.Wrap
            }
        }
        Item { implicitWidth: 10 }
        SymbolIcon {
            objectName: "checkmark"
            visible: row.selected
            name: "checkmark"
            size: row.checkmarkSize
            weight: Font.Bold
            color: AppPalette.accent
        }
    }

    TapHandler {
        onTapped: row.activated()
    }
}
