import QtQuick
import Quillorbit.Design

// One labelled text of a history card, trimmed at both ends; absent when
// nothing is left. Cut to four lines with an ellipsis unless expanded.
Column {
    id: block

    property string title
    property string text
    property bool emphasized: false
    property bool expanded: false
    readonly property string trimmedText: text.trim()
    readonly property alias truncated: body.truncated

    visible: trimmedText !== ""
    spacing: 3

    Text {
        width: block.width
        text: block.title
        font: AppFonts.font(10, Font.Bold, AppFonts.Rounded)
        color: Qt.rgba(0, 0, 0, 0.46)
        wrapMode: Text.Wrap
    }
    Text {
        id: body
        objectName: "historyBlockText"
        width: block.width
        text: block.trimmedText
        textFormat: Text.PlainText
        font: block.emphasized ? AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                               : AppFonts.font(12, Font.Medium, AppFonts.Rounded)
        color: block.emphasized ? "black" : Qt.rgba(0, 0, 0, 0.72)
        wrapMode: Text.Wrap
        maximumLineCount: block.expanded ? 100000 : 4
        elide: Text.ElideRight
    }
}
