import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// A settings caption above a path shown verbatim in an input surface:
// selectable, at most `maximumLines` lines, cut off beyond them.
ColumnLayout {
    id: box

    required property string caption
    required property string path
    property int maximumLines: 2
    property string pathName
    property int shownLines: 1

    function updateShownLines() {
        shownLines = Math.min(Math.max(1, measure.lineCount), maximumLines)
    }

    Layout.fillWidth: true
    spacing: 8

    Text {
        text: box.caption
        font: AppFonts.font(11, Font.DemiBold)
        color: AppPalette.ink
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: box.shownLines * lineMetrics.lineSpacing + 24

        FontMetrics {
            id: lineMetrics
            font: pathText.font
        }
        // A plain text of the same width counts the lines shown.
        Text {
            id: measure
            visible: false
            width: pathText.width
            text: box.path
            font: pathText.font
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            // Counted while the layout places the box, which ignores a new
            // implicit height then: the box takes it on the next turn.
            onLineCountChanged: Qt.callLater(box.updateShownLines)
        }
        InputSurface {
            anchors.fill: parent
        }
        Item {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            clip: true

            SelectableText {
                id: pathText
                objectName: box.pathName
                width: parent.width
                text: box.path
                font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                color: AppPalette.ink
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            }
        }
    }
}
