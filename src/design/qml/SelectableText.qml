import QtQuick
import Quillorbit.Design

// Read-only text the user can select and copy: wraps at its width, shown
// verbatim (no rich text).
TextEdit {
    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    activeFocusOnPress: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: "black"
    selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.32)
    selectedTextColor: color
}
