import QtQuick
import QtQuick.Templates as T

// A note on a control of the drama bar's bottom row, level with it where
// the owner places it, so that it covers neither another control nor the
// subtitles above the row.
T.ToolTip {
    id: tip

    delay: 600
    margins: 6
    padding: 6
    implicitWidth: contentWidth + leftPadding + rightPadding
    implicitHeight: contentHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    contentItem: Text {
        text: tip.text
        font: tip.font
        color: tip.palette.toolTipText
    }
    background: Rectangle {
        border.color: tip.palette.dark
        color: tip.palette.toolTipBase
    }
}
