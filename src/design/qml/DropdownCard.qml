import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Quillorbit.Design

// The card of a dropdown list: rows stacked with 4 points of spacing, padded
// 8, on a white 0.97 rounded card (radius 22, white 0.9 outline) whose shadow
// falls 14 points. With a fixed size the rows scroll, indicator shown.
Item {
    id: card

    default property alias rows: column.data
    property real fixedWidth: -1
    property real fixedHeight: -1
    property real shadowOpacity: 0.12
    readonly property bool scrolls: fixedHeight >= 0
    // Where the rows scroll, each time the list shows its first selected row
    // is brought into view (the current one of a long list of languages).
    property bool revealsSelectedRow: false

    function revealSelectedRow() {
        column.forceLayout()
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (row.visible && row.selected === true) {
                const centred = column.y + row.y + row.height / 2 - flick.height / 2
                flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, centred))
                return
            }
        }
    }

    implicitWidth: fixedWidth >= 0 ? fixedWidth : column.implicitWidth + 16
    implicitHeight: fixedHeight >= 0 ? fixedHeight : column.implicitHeight + 16

    SurfaceShadow {
        target: surface
        offsetY: 14
        blurRadius: 22
        color: Qt.rgba(0, 0, 0, card.shadowOpacity)
    }

    RoundedSurface {
        id: surface
        anchors.fill: parent
        radius: 22
        antialiasing: true
        color: Qt.rgba(1, 1, 1, 0.97)
        borderWidth: 1
        borderColor: Qt.rgba(1, 1, 1, 0.9)
    }

    Connections {
        target: card.revealsSelectedRow ? card.Window.window : null
        function onVisibleChanged() {
            if (card.scrolls && card.Window.window.visible)
                card.revealSelectedRow()
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: card.scrolls
        interactive: card.scrolls && contentHeight > height
        contentWidth: width
        contentHeight: column.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: StyledScrollBar {
            policy: card.scrolls && flick.contentHeight > flick.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
        }

        Column {
            id: column
            x: 8
            y: 8
            spacing: 4
        }
    }
}
