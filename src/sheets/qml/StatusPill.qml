import QtQuick
import Quillorbit.Design

// A status word on a capsule of its colour: one line of 12-point semibold
// white text, 10 points in from the sides and 7 from top and bottom, always
// at its full natural size.
RoundedSurface {
    id: pill

    property string title
    property color pillColor: AppPalette.accent

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 14
    radius: height / 2
    color: Qt.rgba(pillColor.r, pillColor.g, pillColor.b, 0.92)
    antialiasing: true

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.title
        font: AppFonts.font(12, Font.DemiBold)
        color: "white"
    }
}
