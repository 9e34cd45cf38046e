pragma ComponentBehavior: Bound

import QtQuick
import Quillorbit.Design
import Quillorbit.Overlay

// A titled list of the summary: one bullet line per entry that is not blank,
// trimmed, or "暂无" when none is left.
Column {
    id: block

    required property string title
    required property var items
    readonly property var lines: LectureOverlayText.summaryLines(items ?? [])

    spacing: 6

    Text {
        text: block.title
        font: AppFonts.font(12, Font.Bold, AppFonts.Rounded)
        color: Qt.rgba(0, 0, 0, 0.66)
    }
    Text {
        visible: block.lines.length === 0
        text: "暂无"
        font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
        color: Qt.rgba(0, 0, 0, 0.48)
    }
    Repeater {
        model: block.lines
        Text {
            required property string modelData
            width: block.width
            text: "• " + modelData
            font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
            color: Qt.rgba(0, 0, 0, 0.84)
            wrapMode: Text.Wrap
        }
    }
}
