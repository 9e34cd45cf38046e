import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Design

// A footer's session clock (the lecture footer's, the question-and-answer
// bar's): the dot and the running time, read again once a second while it
// shows and whenever the session's state changes.
SessionClock {
    id: clock

    property int tick: 0

    text: {
        clock.tick
        AppViewModel.currentSessionPrimaryActionTitle
        return AppViewModel.currentSessionDurationText()
    }

    Timer {
        interval: 1000
        repeat: true
        running: clock.visible
        onTriggered: clock.tick++
    }
}
