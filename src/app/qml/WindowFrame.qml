pragma ComponentBehavior: Bound

import QtQuick
import Quillorbit.App
import Quillorbit.Design

// Our own chrome for a frameless window: the close, minimise and zoom strip
// at the top leading corner of the title bar and resizing at the edges. It
// lies over the window's content and takes only those small areas; the
// content keeps clear of the title bar. Moving the window is
// WindowDragLayer's, under the content.
Item {
    id: frame

    required property Window window
    property bool resizable: false
    readonly property int edgeWidth: 6
    // The band at the top that holds the buttons.
    readonly property int titleBarHeight: 28

    WindowFrameControl {
        id: control
        window: frame.window
    }

    Row {
        objectName: "windowButtons"
        x: 14
        y: (frame.titleBarHeight - 12) / 2
        spacing: 8

        Repeater {
            model: [
                { name: "close", colour: "#ff5f57", enabled: true },
                { name: "minimize", colour: "#febc2e", enabled: true },
                { name: "zoom", colour: "#28c840", enabled: frame.resizable }
            ]
            delegate: RoundedSurface {
                required property var modelData
                objectName: modelData.name + "Button"
                width: 12
                height: 12
                radius: 6
                color: modelData.enabled ? modelData.colour : Qt.rgba(0, 0, 0, 0.15)
                borderWidth: 0.5
                borderColor: Qt.rgba(0, 0, 0, 0.18)
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -3
                    enabled: parent.modelData.enabled
                    onClicked: {
                        if (parent.modelData.name === "close")
                            frame.window.close()
                        else if (parent.modelData.name === "minimize")
                            frame.window.showMinimized()
                        else
                            control.toggleZoom()
                    }
                }
            }
        }
    }

    // The resize edges and corners.
    Repeater {
        model: frame.resizable ? [
            { edges: Qt.LeftEdge, x: 0, y: 1, w: 0, h: 1, cursor: Qt.SizeHorCursor },
            { edges: Qt.RightEdge, x: 2, y: 1, w: 0, h: 1, cursor: Qt.SizeHorCursor },
            { edges: Qt.TopEdge, x: 1, y: 0, w: 1, h: 0, cursor: Qt.SizeVerCursor },
            { edges: Qt.BottomEdge, x: 1, y: 2, w: 1, h: 0, cursor: Qt.SizeVerCursor },
            { edges: Qt.LeftEdge | Qt.TopEdge, x: 0, y: 0, w: 0, h: 0, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.RightEdge | Qt.BottomEdge, x: 2, y: 2, w: 0, h: 0, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.RightEdge | Qt.TopEdge, x: 2, y: 0, w: 0, h: 0, cursor: Qt.SizeBDiagCursor },
            { edges: Qt.LeftEdge | Qt.BottomEdge, x: 0, y: 2, w: 0, h: 0, cursor: Qt.SizeBDiagCursor }
        ] : []
        delegate: MouseArea {
            required property var modelData
            readonly property real edge: frame.edgeWidth
            x: modelData.x === 0 ? 0 : modelData.x === 1 ? edge : frame.width - edge
            y: modelData.y === 0 ? 0 : modelData.y === 1 ? edge : frame.height - edge
            width: modelData.w === 1 ? frame.width - 2 * edge : edge
            height: modelData.h === 1 ? frame.height - 2 * edge : edge
            cursorShape: modelData.cursor
            onPressed: (mouse) => control.beginResize(modelData.edges, mapToGlobal(mouse.x, mouse.y))
            onPositionChanged: (mouse) => control.drag(mapToGlobal(mouse.x, mouse.y))
            onReleased: control.endDrag()
        }
    }
}
