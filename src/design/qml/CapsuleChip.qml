import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.Design

// A dropdown's control: the title on one line (cut with an ellipsis), then a
// chevron that turns while `expanded`, padded on a rounded or capsule
// surface. Given a width wider than its content, the title takes the room
// the chevron leaves. Defaults are the lecture audio-source chip; the
// language pills set their own font, paddings, radius and colours.
T.AbstractButton {
    id: chip

    property bool expanded: false
    property color textColor: "black"
    property real chevronSize: 10
    property color chevronColor: Qt.rgba(0, 0, 0, 0.92)
    property real radius: -1 // a capsule
    property color fillColor: Qt.rgba(1, 1, 1, 0.66)
    property color strokeColor: Qt.rgba(0, 0, 0, 0.10)

    font: AppFonts.font(13, Font.DemiBold)
    spacing: 6
    leftPadding: 12
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: RowLayout {
        spacing: chip.spacing

        Text {
            Layout.fillWidth: true
            text: chip.text
            font: chip.font
            color: chip.textColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        // As wide as its size: the icon font's em box is wider than the
        // chevron drawn in it, and the title needs that room.
        Chevron {
            objectName: "chevron"
            Layout.preferredWidth: chip.chevronSize
            expanded: chip.expanded
            size: chip.chevronSize
            color: chip.chevronColor
        }
    }

    background: RoundedSurface {
        radius: chip.radius >= 0 ? chip.radius : height / 2
        antialiasing: true
        color: chip.fillColor
        borderWidth: 1
        borderColor: chip.strokeColor
    }
}
