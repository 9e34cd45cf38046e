import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// A tab of the legal-document panel: the document's short title on a capsule,
// filled with the accent colour while selected.
T.AbstractButton {
    id: tab

    property bool selected: false

    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    focusPolicy: Qt.NoFocus
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)

    background: RoundedSurface {
        radius: height / 2
        antialiasing: true
        color: tab.selected ? AppPalette.accent : Qt.rgba(1, 1, 1, 0.48)
        borderWidth: 1
        borderColor: tab.selected ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.8)
                                   : Qt.rgba(1, 1, 1, 0.78)
    }
    contentItem: Text {
        text: tab.text
        font: tab.font
        color: tab.selected ? "white" : AppPalette.ink
    }
}
