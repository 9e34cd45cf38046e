import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// The thin scroll bar of every scrolling view: a grey rounded handle that
// shows while the view scrolls (always, with policy AlwaysOn) and fades
// 450 ms after it stops. Built on the templates alone, so a screen with a
// scroll bar loads no control style.
T.ScrollBar {
    id: bar

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    visible: policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: RoundedSurface {
        id: handle

        readonly property bool shown: bar.policy === T.ScrollBar.AlwaysOn || (bar.active && bar.size < 1.0)

        implicitWidth: bar.interactive ? 6 : 2
        implicitHeight: bar.interactive ? 6 : 2
        radius: width / 2
        color: bar.pressed ? "#353637" : "#bdbdbd"
        opacity: 0

        states: State {
            name: "shown"
            when: handle.shown
            PropertyChanges { handle.opacity: 0.75 }
        }
        // Shows at once; goes only a while after the scrolling stopped.
        transitions: Transition {
            from: "shown"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation { target: handle; property: "opacity"; duration: 200; to: 0 }
            }
        }
    }
}
