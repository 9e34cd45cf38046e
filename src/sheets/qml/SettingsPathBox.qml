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

    Layout.fillWidth: true
    spacing: 8

    Text {
        text: box.caption
        font: AppFonts.font(11, Font.DemiBold)
        color: AppPalette.ink
    }

    Item {
        id: surfaceHolder
        Layout.fillWidth: true
        // The lines the path takes at this width, from its advance: the
        // editable text's own count lags behind the layout's widths.
        readonly property int shownLines: Math.min(box.maximumLines,
                                                   Math.max(1, Math.ceil(pathMetrics.advanceWidth / Math.max(1, width - 28))))
        implicitHeight: shownLines * lineMetrics.lineSpacing + 24

        FontMetrics {
            id: lineMetrics
            font: pathText.font
        }
        TextMetrics {
            id: pathMetrics
            font: pathText.font
            text: box.path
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
                wrapMode: TextEdit.WrapAnywhere
            }
        }
    }
}
