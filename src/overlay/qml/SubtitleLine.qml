pragma ComponentBehavior: Bound

import QtQuick
import Quillorbit.Design

// One subtitle line, centred, at the size, with the most lines and the text
// the bar's fit gives it, with a soft shadow and no outline.
// The shadow is copies of the text in the shadow's colour around a point 2
// below the letters, so both the OpenGL and the software scene graph draw
// it, and nothing clips it: it may fall past the line's box.
Item {
    id: line

    required property string text
    // What it shows of `text`: all of it, or what fits its lines ending in "…".
    required property string shownText
    required property int pixelSize
    required property int maximumLineCount
    required property int weight
    required property color color
    required property color shadowColor

    // The centre and a ring of six around it; each copy so faint that
    // where all overlap the shadow has its own opacity.
    readonly property var shadowOffsets: [Qt.point(0, 2), Qt.point(3, 2), Qt.point(1.5, 4.6), Qt.point(-1.5, 4.6),
                                          Qt.point(-3, 2), Qt.point(-1.5, -0.6), Qt.point(1.5, -0.6)]
    readonly property color shadowCopyColor: Qt.rgba(shadowColor.r, shadowColor.g, shadowColor.b,
                                                     1 - Math.pow(1 - shadowColor.a, 1 / shadowOffsets.length))

    component LineText: Text {
        width: line.width
        height: line.height
        text: line.shownText
        textFormat: Text.PlainText
        font: AppFonts.font(line.pixelSize, line.weight, AppFonts.Rounded)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        maximumLineCount: Math.max(1, line.maximumLineCount)
        elide: Text.ElideRight
    }

    Repeater {
        model: line.shadowOffsets
        LineText {
            required property point modelData
            x: modelData.x
            y: modelData.y
            color: line.shadowCopyColor
        }
    }
    LineText {
        objectName: "subtitleText"
        color: line.color
    }
}
