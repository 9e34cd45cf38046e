pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// The one-line borderless field of the input rows: 17-point rounded text in
// ink, the prompt in ink 0.42, caret and selection in the accent colour.
// Every keystroke goes out through `edited`; nothing is predicted or stored
// by the input method.
T.TextField {
    id: field

    signal edited(string text)

    implicitWidth: Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    // One line of the 17-point face, so the form keeps its fixed section heights.
    implicitHeight: 22
    padding: 0
    leftPadding: 0
    rightPadding: 0
    font: AppFonts.font(17, Font.Medium, AppFonts.Rounded)
    color: AppPalette.ink
    placeholderTextColor: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.42)
    selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.32)
    selectedTextColor: AppPalette.ink
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    onTextEdited: edited(text)
    // The field takes the keyboard on the press itself. Left to the template,
    // a press reaches the text only at the release, and not at all once the
    // press-and-hold time has passed: a slow click, or a release that reaches
    // a busy program late, left the keys going to the field before.
    onPressed: if (!activeFocus) forceActiveFocus(Qt.MouseFocusReason)

    cursorDelegate: Rectangle {
        width: 2
        color: AppPalette.accent
        visible: field.cursorVisible
    }

    Text {
        id: placeholder
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        visible: field.length === 0 && field.preeditText === ""
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        verticalAlignment: field.verticalAlignment
        elide: Text.ElideRight
        renderType: field.renderType
    }
}
