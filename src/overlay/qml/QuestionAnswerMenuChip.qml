import QtQuick
import Quillorbit.Design
import Quillorbit.Overlay

// The question-and-answer overlay's chip with its list: the title and a
// chevron that does not turn, on a white capsule at least 96 × 40 outlined
// in black 0.18, and the options in a popover below the chip (above where
// the screen has no room below), each row `rowWidth` wide with the current
// one checked.
// The owner keeps the open flag (`open`, `dismissed`); a choice arrives
// through `chosen` after the popover has been told to close.
CapsuleChip {
    id: chip

    // Each a menuOption; its description, where not empty, is a second line.
    property var options: []
    property int selectedValue
    property real rowWidth: 190
    property bool open: false
    property string rowNamePrefix
    property alias popover: popover

    signal dismissed()
    signal chosen(int value)

    topPadding: 0
    bottomPadding: 0
    implicitWidth: Math.max(96, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(40, implicitContentHeight)
    fillColor: "white"
    strokeColor: Qt.rgba(0, 0, 0, 0.18)

    PopoverWindow {
        id: popover
        anchorItem: chip
        open: chip.open
        onDismissed: chip.dismissed()
        onChosen: value => chip.chosen(value)

        contentComponent: Column {
            spacing: 4
            Repeater {
                model: chip.options
                DropdownRow {
                    required property menuOption modelData
                    objectName: chip.rowNamePrefix + modelData.name
                    implicitWidth: chip.rowWidth
                    title: modelData.displayName
                    detail: modelData.description
                    selected: modelData.value === chip.selectedValue
                    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                    textColor: "black"
                    horizontalPadding: 12
                    verticalPadding: 9
                    radius: 12
                    onActivated: popover.choose(modelData.value)
                }
            }
        }
    }
}
