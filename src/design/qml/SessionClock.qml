import QtQuick
import Quillorbit.Design

// A footer's session clock: a black dot of 7 points, then the running time
// (`SessionDurationText`), `spacing` apart.
Row {
    id: clock

    property alias text: duration.text

    spacing: 8

    RoundedSurface {
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 7
        radius: 3.5
        color: "black"
    }
    SessionDurationText {
        id: duration
        anchors.verticalCenter: parent.verticalCenter
    }
}
