import QtQuick
import Quillorbit.Design

// The "chevron.down" of a dropdown's control, turned upside down while its
// dropdown is open; the turn eases out.
SymbolIcon {
    property bool expanded: false

    name: "chevron.down"
    size: 10
    weight: Font.Bold
    rotation: expanded ? 180 : 0

    Behavior on rotation {
        NumberAnimation { duration: Motion.duration; easing.type: Motion.easing }
    }
}
