import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// A language pill of the drama bar with its list in a popover under it.
// The owner keeps the open flag; a row's choice reaches `chosen` on a later
// turn, after the list has been told to close.
Item {
    id: button

    required property string text
    required property real labelWidth
    required property bool expanded
    required property string tooltip
    required property bool translucentSurfaces
    default property alias rows: card.rows

    signal clicked()
    signal dismissed()
    // A row's index in the owner's list, or the owner's own case.
    signal chosen(int value)

    function choose(value: int) {
        popover.choose(value)
    }

    // The pill is as wide as its label width, whatever its text: the bar
    // lays out that width, so the next control never lies under it.
    implicitWidth: pill.width
    implicitHeight: pill.implicitHeight

    CapsuleChip {
        id: pill
        objectName: "pill"
        width: button.labelWidth
        text: button.text
        expanded: button.expanded
        font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
        textColor: AppPalette.ink
        spacing: 8
        leftPadding: 12
        rightPadding: 12
        topPadding: 9
        bottomPadding: 9
        radius: 22
        chevronSize: 9
        chevronColor: Qt.rgba(0, 0, 0, 0.42)
        fillColor: Qt.rgba(1, 1, 1, !button.translucentSurfaces ? 1 : button.expanded ? 0.82 : 0.66)
        strokeColor: button.expanded ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.52)
                                     : Qt.rgba(1, 1, 1, 0.72)
        hoverEnabled: true
        onClicked: button.clicked()

        // Level with the pill at its left, in the controls' own row: above
        // it lie the subtitles the student is reading.
        T.ToolTip {
            id: tip
            objectName: button.objectName + "Tooltip"
            visible: pill.hovered
            delay: 600
            text: button.tooltip
            x: -implicitWidth - 6
            y: Math.round((pill.height - implicitHeight) / 2)
            margins: 6
            padding: 6
            implicitWidth: contentWidth + leftPadding + rightPadding
            implicitHeight: contentHeight + topPadding + bottomPadding
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
            contentItem: Text {
                text: tip.text
                font: tip.font
                color: tip.palette.toolTipText
            }
            background: Rectangle {
                border.color: tip.palette.dark
                color: tip.palette.toolTipBase
            }
        }
    }

    PopoverWindow {
        id: popover
        objectName: button.objectName + "Popover"
        anchorItem: pill
        open: button.expanded
        onDismissed: button.dismissed()
        onChosen: value => button.chosen(value)

        DropdownCard {
            id: card
            fixedWidth: 300
            fixedHeight: 340
        }
    }
}
