import QtQuick

// The line between groups of a dropdown's rows: black 0.08, 4 points of air
// above and below.
Item {
    implicitWidth: parent ? parent.width : 0
    implicitHeight: 9

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 1
        color: Qt.rgba(0, 0, 0, 0.08)
    }
}
