import QtQuick
import Quillorbit.Overlay

// The one view of the overlay panel.
Item {
    id: root

    required property bool translucentSurfaces
    required property SessionEndFlow sessionEnd
}
