import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// The session buttons (the primary pause/continue button and "结束"): the
// title in bold on one line, padded on a filled capsule at least 66 points
// wide. Held down, the fill fades and the button shrinks a little; the
// change eases out. Defaults are the lecture and question-and-answer look;
// the drama bar passes its own sizes and pressed look.
T.Button {
    id: button

    property color fillColor: AppPalette.accent
    property color foregroundColor: "white"
    property real fillOpacity: 0.96
    property real pressedFillOpacity: 0.78
    property real pressedScale: 0.98
    property color strokeColor: "transparent"
    property real minimumWidth: 66
    // The drama bar switches its pressed look without easing.
    property bool pressAnimated: true

    font: AppFonts.font(13, Font.Bold)
    leftPadding: 16
    rightPadding: 16
    topPadding: 9
    bottomPadding: 9
    implicitWidth: Math.max(minimumWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    scale: down ? pressedScale : 1

    Behavior on scale {
        enabled: button.pressAnimated
        NumberAnimation { duration: Motion.pressDuration; easing.type: Motion.easing }
    }

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.foregroundColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    background: RoundedSurface {
        radius: height / 2
        antialiasing: true
        color: Qt.rgba(button.fillColor.r, button.fillColor.g, button.fillColor.b,
                       button.fillColor.a * (button.down ? button.pressedFillOpacity : button.fillOpacity))
        borderWidth: button.strokeColor.a > 0 ? 1 : 0
        borderColor: button.strokeColor

        Behavior on color {
            enabled: button.pressAnimated
            ColorAnimation { duration: Motion.pressDuration; easing.type: Motion.easing }
        }
    }
}
