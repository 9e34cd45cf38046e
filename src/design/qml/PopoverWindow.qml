import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import Quillorbit.Design

// A dropdown that may reach past its small window: a separate frameless
// window that never takes focus, hung under `anchorItem` with its arrow on
// the control's bottom edge (above the control where the screen has no room
// below), its content padded 10 points. The owner keeps the open flag:
//
//     CapsuleChip { id: chip; expanded: view.showsPicker; onClicked: view.showsPicker = !view.showsPicker }
//     PopoverWindow {
//         anchorItem: chip
//         open: view.showsPicker
//         onDismissed: view.showsPicker = false        // outside press, Escape, another popover
//         onChosen: value => AppViewModel.selectSomething(value)
//         DropdownCard { DropdownRow { title: "…"; onActivated: popover.choose(Modes.Something.case) } }
//     }
//
// Content given as `contentComponent` instead (`contentComponent: Component {
// DropdownCard {…} }`) is built when the popover first opens and kept: a
// window that never opens the list carries none of its rows.
//
// A press on the control itself is not "outside": the control's own click
// toggles the flag. A press on a partner control closes this popover and
// the partner's click opens its own. `choose(value)` asks for the close at
// once and hands `value` to `chosen` on a later turn: an enumeration's case,
// or for a list of records the row's index, which the owner reads from its
// list (`onChosen: index => picker.chosen(picker.options[index])`).
//
// Where no compositing manager blends its transparent pixels (they would
// show black), the popover is opaque: the window shaped to the body and its
// arrow, the body's corners round around the card's.
Window {
    id: popover

    property Item anchorItem
    property bool open: false
    // Above the control unless only below has room.
    property bool prefersAbove: false
    property real contentPadding: 10
    property real arrowWidth: 20
    property real arrowHeight: 9
    property color surfaceColor: Qt.rgba(0.96, 0.96, 0.97, 1)
    property color outlineColor: Qt.rgba(0, 0, 0, 0.12)
    default property alias content: holder.data
    property Component contentComponent
    readonly property bool below: tracker.below
    readonly property bool translucent: tracker.translucent
    // Opaque, its rounded corners follow the dropdown card's (radius 22)
    // around it: a square frame would show around the round card.
    readonly property real cornerRadius: translucent ? 12 : 22 + contentPadding
    // How far the fade in (1) or out (0) has come.
    readonly property real revealed: frame.opacity

    signal dismissed()
    signal chosen(int value)

    function choose(value: int) {
        popover.dismissed()
        tracker.deliverLater(value)
    }

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    transientParent: anchorItem ? anchorItem.Window.window : null
    color: translucent ? "transparent" : surfaceColor
    visible: false
    width: Math.ceil(holder.childrenRect.width + 2 * contentPadding)
    height: Math.ceil(holder.childrenRect.height + 2 * contentPadding + arrowHeight)

    // The SVG path of the bubble (`cornerRadius`) with the arrow at `ax` on
    // its top edge when it hangs below the control, else on its bottom edge.
    function outline(w, h, ax, hangsBelow) {
        const r = cornerRadius, a = arrowHeight, half = arrowWidth / 2, e = 0.5
        const corner = (x, y) => r > 0 ? " A " + r + " " + r + " 0 0 1 " + x + " " + y : ""
        const top = (hangsBelow ? a : 0) + e
        const bottom = (hangsBelow ? h : h - a) - e
        const right = w - e
        let p = "M " + (e + r) + " " + top
        if (hangsBelow)
            p += " L " + (ax - half) + " " + top + " L " + ax + " " + e + " L " + (ax + half) + " " + top
        p += " L " + (right - r) + " " + top
        p += corner(right, top + r)
        p += " L " + right + " " + (bottom - r)
        p += corner(right - r, bottom)
        if (!hangsBelow)
            p += " L " + (ax + half) + " " + bottom + " L " + ax + " " + (h - e) + " L " + (ax - half) + " " + bottom
        p += " L " + (e + r) + " " + bottom
        p += corner(e, bottom - r)
        p += " L " + e + " " + (top + r)
        p += corner(e + r, top) + " Z"
        return p
    }

    function place() {
        const topLeft = tracker.placeFor(width, height, arrowHeight, arrowWidth)
        x = topLeft.x
        y = topLeft.y
    }

    onOpenChanged: {
        if (open) {
            lazyContent.active = true
            fade.stop()
            place()
            frame.opacity = 0
            visible = true
            fadeIn.restart()
        } else if (visible) {
            fadeIn.stop()
            fade.restart()
        }
    }
    onWidthChanged: if (open) place()
    onHeightChanged: if (open) place()

    PopoverTracker {
        id: tracker
        anchor: popover.anchorItem
        popup: popover
        active: popover.open
        prefersAbove: popover.prefersAbove
        opaqueCornerRadius: popover.cornerRadius
        onDismissRequested: popover.dismissed()
        onChosen: value => popover.chosen(value)
    }

    NumberAnimation {
        id: fadeIn
        target: frame; property: "opacity"; to: 1
        duration: Motion.duration; easing.type: Motion.easing
    }
    SequentialAnimation {
        id: fade
        NumberAnimation { target: frame; property: "opacity"; to: 0; duration: Motion.duration; easing.type: Motion.easing }
        ScriptAction { script: popover.visible = false }
    }

    Item {
        id: frame
        anchors.fill: parent

        // The bubble and its arrow as one outline.
        Shape {
            anchors.fill: parent
            ShapePath {
                fillColor: popover.surfaceColor
                strokeColor: popover.outlineColor
                strokeWidth: 1
                PathSvg { path: popover.outline(popover.width, popover.height, tracker.arrowX, popover.below) }
            }
        }

        Item {
            id: holder
            x: popover.contentPadding
            y: popover.contentPadding + (popover.below ? popover.arrowHeight : 0)
            width: childrenRect.width
            height: childrenRect.height

            Loader {
                id: lazyContent
                active: false
                sourceComponent: popover.contentComponent
            }
        }
    }
}
