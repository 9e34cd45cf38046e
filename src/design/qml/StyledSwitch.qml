import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// An on/off option as a sliding switch with its label on the right: a
// 56 × 16 track, accent when on, under a round 28-point knob that slides
// across. Built on the templates alone, as the other controls here.
T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 6

    indicator: Item {
        implicitWidth: 56
        implicitHeight: 28
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2

        RoundedSurface {
            width: parent.width
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            radius: 8
            color: control.checked ? AppPalette.accent : "#e4e4e4"
        }

        RoundedSurface {
            x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
            y: (parent.height - height) / 2
            width: 28
            height: 28
            radius: 14
            color: control.down ? "#f6f6f6" : "white"
            borderWidth: control.visualFocus ? 2 : 1
            borderColor: control.visualFocus ? AppPalette.accent : control.enabled ? "#bdbdbd" : "#e4e4e4"

            Behavior on x {
                enabled: !control.down
                SmoothedAnimation { velocity: 200 }
            }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: AppPalette.ink
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
