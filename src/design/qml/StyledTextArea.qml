import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// The multi-line text editor of the forms, borderless (the surface under it
// draws the box): wraps at its width, the prompt drawn while it is empty,
// selection in the accent colour. Put it in a StyledScrollView to scroll
// inside a fixed box.
T.TextArea {
    id: area

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 0
    // The text starts a hair in from the surface's margin, clear of its rounding.
    leftPadding: 4
    wrapMode: TextEdit.Wrap
    color: AppPalette.ink
    placeholderTextColor: Qt.rgba(0, 0, 0, 0.35)
    selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.32)
    selectedTextColor: color

    Text {
        id: placeholder
        x: area.leftPadding
        y: area.topPadding
        width: area.width - (area.leftPadding + area.rightPadding)
        height: area.height - (area.topPadding + area.bottomPadding)
        visible: area.length === 0 && area.preeditText === ""
        text: area.placeholderText
        font: area.font
        color: area.placeholderTextColor
        verticalAlignment: area.verticalAlignment
        elide: Text.ElideRight
        renderType: area.renderType
    }
}
