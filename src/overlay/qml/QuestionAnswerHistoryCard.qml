import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// One turn of the history: its time and the expand button, then the
// question (or "等待问题..."), its translation, the answer and the answer's
// translation; a blank text leaves no block and no gap. Collapsed, each
// text shows at most four lines.
RoundedSurface {
    id: card

    required property string itemId
    required property string primaryText
    required property string secondaryText
    required property string shortAnswer
    required property string answerTranslation
    required property var createdAt
    property bool expanded: false

    signal expansionToggled()

    implicitHeight: blocks.implicitHeight + 18
    radius: 12
    antialiasing: true
    color: "white"
    borderWidth: 1
    borderColor: Qt.rgba(0, 0, 0, 0.08)

    Column {
        id: blocks
        x: 9
        y: 9
        width: card.width - 18
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(time.implicitHeight, expandCapsule.height)

            Text {
                id: time
                objectName: "historyTime"
                anchors.verticalCenter: parent.verticalCenter
                text: Qt.formatDateTime(card.createdAt, "HH:mm:ss")
                font: AppFonts.font(11, Font.DemiBold, AppFonts.Monospaced)
                color: Qt.rgba(0, 0, 0, 0.48)
            }
            // The capsule and its padding lie around the button: only the
            // title takes the click.
            RoundedSurface {
                id: expandCapsule
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: expand.implicitWidth + 18
                height: expand.implicitHeight + 10
                radius: height / 2
                antialiasing: true
                color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.12)

                T.AbstractButton {
                    id: expand
                    objectName: "historyExpandButton"
                    x: 9
                    y: 5
                    implicitWidth: implicitContentWidth
                    implicitHeight: implicitContentHeight
                    text: card.expanded ? "收起" : "展开"
                    font: AppFonts.font(11, Font.Bold, AppFonts.Rounded)
                    contentItem: Text {
                        text: expand.text
                        font: expand.font
                        color: AppPalette.accent
                    }
                    onClicked: card.expansionToggled()
                }
            }
        }

        QuestionAnswerHistoryTextBlock {
            objectName: "historyQuestion"
            width: parent.width
            title: "问题"
            text: card.primaryText.trim() === "" ? "等待问题..." : card.primaryText
            emphasized: true
            expanded: card.expanded
        }
        QuestionAnswerHistoryTextBlock {
            objectName: "historyTranslation"
            width: parent.width
            title: "问题翻译"
            text: card.secondaryText
            expanded: card.expanded
        }
        QuestionAnswerHistoryTextBlock {
            objectName: "historyAnswer"
            width: parent.width
            title: "回答"
            text: card.shortAnswer
            emphasized: true
            expanded: card.expanded
        }
        QuestionAnswerHistoryTextBlock {
            objectName: "historyAnswerTranslation"
            width: parent.width
            title: "回答翻译"
            text: card.answerTranslation
            expanded: card.expanded
        }
    }
}
