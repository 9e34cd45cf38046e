import QtQuick
import Quillorbit.Design

// A card of the lecture summary panel: its content padded 14 points, across
// the full width, on a rounded white card (clear in transparent mode).
Item {
    id: card

    required property bool transparentMode
    default property alias content: holder.data

    implicitHeight: holder.childrenRect.height + 28

    RoundedSurface {
        anchors.fill: parent
        radius: 16
        antialiasing: true
        color: card.transparentMode ? "transparent" : Qt.rgba(1, 1, 1, 0.78)
        borderWidth: 1
        borderColor: Qt.rgba(0, 0, 0, card.transparentMode ? 0.18 : 0.08)
    }

    Item {
        id: holder
        x: 14
        y: 14
        width: card.width - 28
        height: childrenRect.height
    }
}
