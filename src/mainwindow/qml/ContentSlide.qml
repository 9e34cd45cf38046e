import QtQuick

// One side of the signed-out / signed-in switch: built while shown and while
// it slides out, so its local state dies with it. It slides in from
// `enterEdge` (1 the trailing edge, -1 the leading one) fading in, and out
// towards the opposite edge fading out.
Loader {
    id: slide

    property bool shown: false
    property real enterEdge: 1
    readonly property int duration: 440
    // The side shown when the window opens is there at once.
    property bool _complete: false
    Component.onCompleted: _complete = true

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    active: shown || leaving.running
    visible: active

    onShownChanged: {
        if (!_complete)
            return
        if (shown) {
            leaving.stop()
            x = enterEdge * width
            opacity = 0
            entering.restart()
        } else {
            entering.stop()
            leaving.restart()
        }
    }

    ParallelAnimation {
        id: entering
        NumberAnimation { target: slide; property: "x"; to: 0; duration: slide.duration; easing.type: Easing.OutCubic }
        NumberAnimation { target: slide; property: "opacity"; to: 1; duration: slide.duration; easing.type: Easing.OutCubic }
    }
    ParallelAnimation {
        id: leaving
        NumberAnimation { target: slide; property: "x"; to: -slide.enterEdge * slide.width; duration: slide.duration; easing.type: Easing.OutCubic }
        NumberAnimation { target: slide; property: "opacity"; to: 0; duration: slide.duration; easing.type: Easing.OutCubic }
    }
}
