import QtQuick
import Quillorbit.Design

// A label over its text, both selectable; the text is shown as it is, or
// "..." when it is blank, wrapping over as many lines as it needs.
Column {
    id: block

    property string label
    property string text
    property real labelSize: 12
    property real fontSize: 16
    property color color: "black"

    // The label and the text's first line.
    readonly property real firstLinesHeight: labelText.implicitHeight + spacing + bodyMetrics.lineSpacing

    spacing: 4

    FontMetrics {
        id: bodyMetrics
        font: bodyText.font
    }

    SelectableText {
        id: labelText
        objectName: "blockLabel"
        width: block.width
        text: block.label
        font: AppFonts.font(block.labelSize, Font.DemiBold, AppFonts.Rounded)
        color: Qt.rgba(0, 0, 0, 0.55)
    }
    SelectableText {
        id: bodyText
        objectName: "blockText"
        width: block.width
        text: block.text.trim() === "" ? "..." : block.text
        font: AppFonts.font(block.fontSize, Font.Medium, AppFonts.Rounded)
        color: block.color
    }
}
