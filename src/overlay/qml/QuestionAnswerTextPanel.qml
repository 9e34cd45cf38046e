import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.Design

// One text panel of the question-and-answer view: its title, a divider and,
// below, a scrolling area with two labelled texts (a question or answer and
// its translation) the user can select and copy. Fonts follow `textScale`,
// never below 11 points. New text replaces the old in the same items, so a
// streamed answer grows in place and the scroll position stays.
RoundedSurface {
    id: panel

    property string title
    property string primaryLabel
    property string primaryText
    property string secondaryLabel
    property string secondaryText
    property real bodyPrimaryBase: 16
    property real bodySecondaryBase: 14
    property real textScale: 1
    // A line under the title (in the danger colour: a failure); none when empty.
    property string notice
    property string noticeName: "panelNotice"
    property color noticeColor: AppPalette.danger
    readonly property alias scrollArea: scroll

    function contentScaled(base) { return Math.max(11, base * textScale) }

    // Where the panel is too low for its usual paddings to leave the
    // primary text's label and first line in view under the title (an
    // overlay on a small screen at a large display scale), they tighten.
    readonly property real usualHeight: 2 * 12 + title.implicitHeight + (notice.visible ? notice.implicitHeight + 8 : 0)
                                        + 2 * 8 + 1 + primaryBlock.firstLinesHeight
    readonly property bool tight: height < usualHeight

    radius: 14
    antialiasing: true
    color: Qt.rgba(0, 0, 0, 0.03)
    borderWidth: 1
    borderColor: Qt.rgba(0, 0, 0, 0.08)

    // Over the whole panel; a handler inside the Flickable would sit on its
    // moving content.
    WheelHandler {
        target: null
        onWheel: event => {
            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 2
            const bottom = Math.max(0, scroll.contentHeight - scroll.height)
            scroll.contentY = Math.min(bottom, Math.max(0, scroll.contentY - step))
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.tight ? 6 : 12
        spacing: panel.tight ? 4 : 8

        Text {
            id: title
            objectName: "panelTitle"
            Layout.fillWidth: true
            text: panel.title
            font: AppFonts.font(panel.contentScaled(14), Font.Bold, AppFonts.Rounded)
            color: "black"
            wrapMode: Text.Wrap
        }
        Text {
            id: notice
            objectName: panel.noticeName
            Layout.fillWidth: true
            visible: panel.notice !== ""
            text: panel.notice
            font: AppFonts.font(panel.contentScaled(12), Font.DemiBold)
            color: panel.noticeColor
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        Flickable {
            id: scroll
            objectName: "panelScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // Dragging selects text; the wheel and the bar scroll.
            interactive: false
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: blocks.implicitHeight
            T.ScrollBar.vertical: StyledScrollBar { policy: T.ScrollBar.AsNeeded }

            ScrollEdgeFade {
                parent: scroll
                area: scroll
                surfaceColor: Qt.tint("white", panel.color)
            }

            Column {
                id: blocks
                width: scroll.width
                spacing: 10

                QuestionAnswerTextBlock {
                    id: primaryBlock
                    objectName: "primaryBlock"
                    width: parent.width
                    label: panel.primaryLabel
                    text: panel.primaryText
                    labelSize: panel.contentScaled(12)
                    fontSize: panel.contentScaled(panel.bodyPrimaryBase)
                    color: "black"
                }
                QuestionAnswerTextBlock {
                    objectName: "secondaryBlock"
                    width: parent.width
                    label: panel.secondaryLabel
                    text: panel.secondaryText
                    labelSize: panel.contentScaled(12)
                    fontSize: panel.contentScaled(panel.bodySecondaryBase)
                    color: Qt.rgba(0, 0, 0, 0.72)
                }
            }
        }
    }
}
