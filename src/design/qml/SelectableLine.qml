import QtQuick
import Quillorbit.Design

// One line of read-only text the user can select and copy, ended with "…"
// where it is wider than its box. The drawn line is a Text (TextEdit cannot
// elide); over it an invisible TextEdit holding the whole text takes the
// selection, so a selection shows over the drawn glyphs and a copy takes the
// whole text, also what the "…" hides.
Item {
    id: line

    property string text
    property font font
    property color color: "black"
    readonly property bool truncated: drawn.truncated

    implicitWidth: drawn.implicitWidth
    implicitHeight: drawn.implicitHeight
    clip: true

    Text {
        id: drawn
        width: line.width
        text: line.text
        font: line.font
        color: line.color
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    TextEdit {
        width: Math.max(line.width, implicitWidth)
        text: line.text
        font: line.font
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        activeFocusOnPress: true
        wrapMode: TextEdit.NoWrap
        textFormat: TextEdit.PlainText
        color: "transparent"
        selectedTextColor: "transparent"
        selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.32)
    }
}
