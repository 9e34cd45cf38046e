import QtQuick
import Qt5Compat.GraphicalEffects
import Quillorbit.Design

// One subtitle line: centred, at most two lines, shrinking to 0.62 of its
// size before it is cut, with a soft shadow and no outline. `heightBudget`
// is the height it may take; `naturalHeight` what it takes at full size.
Item {
    id: line

    required property string text
    required property real pixelSize
    required property int weight
    required property color color
    required property color shadowColor
    property real heightBudget: naturalHeight
    readonly property real naturalHeight: measure.implicitHeight

    implicitHeight: Math.min(heightBudget, naturalHeight)

    // The same text at full size, only measured.
    Text {
        id: measure
        visible: false
        width: line.width
        text: line.text
        textFormat: Text.PlainText
        font: AppFonts.font(line.pixelSize, line.weight, AppFonts.Rounded)
        wrapMode: Text.Wrap
        maximumLineCount: 2
    }

    Text {
        id: label
        anchors.fill: parent
        text: line.text
        textFormat: Text.PlainText
        font: AppFonts.font(line.pixelSize, line.weight, AppFonts.Rounded)
        fontSizeMode: Text.Fit
        minimumPixelSize: Math.floor(line.pixelSize * 0.62)
        color: line.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        layer.enabled: true
        layer.effect: DropShadow {
            radius: 7
            samples: 15
            verticalOffset: 2
            color: line.shadowColor
            transparentBorder: true
        }
    }
}
