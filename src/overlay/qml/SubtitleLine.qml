pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Quillorbit.Design

// One subtitle line, centred, at the size, with the most lines and the text
// the bar's fit gives it, with a shadow and no outline on the letters.
// The shadow is one copy of the text in the shadow's colour, widened by
// Text's own outline so that it rims the letters' sides over a bright
// picture, 2 below them in whole device pixels: one item more per line,
// drawn by both the OpenGL and the software scene graph, at a fractional
// display scale as cheaply as at 1 (seven faint copies around the letters
// cost the software scene graph six times as much at 1.8). Nothing clips
// it: it may fall past the line's box.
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

    readonly property real shadowDrop: Math.max(1, Math.round(2 * Screen.devicePixelRatio)) / Screen.devicePixelRatio
    // Where its letters lie, in the line.
    readonly property rect letters: Qt.rect((width - letterText.contentWidth) / 2, (height - letterText.contentHeight) / 2,
                                            letterText.contentWidth, letterText.contentHeight)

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

    LineText {
        objectName: "subtitleShadow"
        y: line.shadowDrop
        color: line.shadowColor
        style: Text.Outline
        styleColor: line.shadowColor
    }
    LineText {
        id: letterText
        objectName: "subtitleText"
        color: line.color
    }
}
