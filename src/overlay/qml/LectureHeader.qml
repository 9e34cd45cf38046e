import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.Design

// The lecture view's header: the title "听课模式" over the status line (one
// line, cut with an ellipsis), and at the right the summary chip, the
// transparency button and the pin button.
RowLayout {
    id: header

    required property string statusText
    required property bool summaryGenerating
    required property bool pinned
    required property bool transparentMode
    readonly property color capsuleFill: transparentMode ? "transparent" : Qt.rgba(0, 0, 0, 0.04)
    readonly property color capsuleStroke: Qt.rgba(0, 0, 0, transparentMode ? 0.18 : 0.10)

    signal summaryRequested()
    signal transparencyToggled()
    signal pinToggled()

    spacing: 16

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 6

        Text {
            text: "听课模式"
            font: AppFonts.font(22, Font.Black)
            color: "black"
        }
        Text {
            objectName: "lectureStatusLine"
            Layout.fillWidth: true
            text: header.statusText
            font: AppFonts.font(11, Font.Medium)
            color: Qt.rgba(0, 0, 0, 0.56)
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    Item { Layout.minimumWidth: 20 }

    RowLayout {
        Layout.alignment: Qt.AlignTop
        spacing: 12

        T.AbstractButton {
            id: chip
            objectName: "summaryChip"
            Layout.alignment: Qt.AlignVCenter
            text: header.summaryGenerating ? "总结中" : "总结"
            font: AppFonts.font(13, Font.DemiBold)
            leftPadding: 12
            rightPadding: 12
            topPadding: 7
            bottomPadding: 7
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            contentItem: Text {
                text: chip.text
                font: chip.font
                color: "black"
            }
            background: RoundedSurface {
                radius: height / 2
                antialiasing: true
                color: header.capsuleFill
                borderWidth: 1
                borderColor: header.capsuleStroke
            }
            onClicked: header.summaryRequested()
        }
        RoundIconButton {
            objectName: "transparencyButton"
            Layout.alignment: Qt.AlignVCenter
            symbol: header.transparentMode ? "square.fill.on.square.fill" : "circle.lefthalf.filled"
            symbolSize: 15
            symbolWeight: Font.DemiBold
            diameter: 38
            fillColor: header.capsuleFill
            strokeColor: header.capsuleStroke
            T.ToolTip.visible: hovered
            T.ToolTip.delay: 600
            T.ToolTip.text: "切换背景透明"
            onClicked: header.transparencyToggled()
        }
        RoundIconButton {
            objectName: "pinButton"
            Layout.alignment: Qt.AlignVCenter
            symbol: header.pinned ? "pin.fill" : "pin"
            symbolSize: 15
            symbolWeight: Font.DemiBold
            diameter: 38
            fillColor: header.capsuleFill
            strokeColor: header.capsuleStroke
            T.ToolTip.visible: hovered
            T.ToolTip.delay: 600
            T.ToolTip.text: "切换置顶"
            onClicked: header.pinToggled()
        }
    }
}
