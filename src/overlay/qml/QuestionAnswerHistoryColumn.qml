pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.Design

// The session's history beside the panels: the title with the number of
// turns, a divider and the turns' cards, oldest first. Cards are built as
// they scroll into view and keyed by their turn's id, so a card keeps its
// expansion while turns are added or the live turn is recorded. The list
// never scrolls by itself.
RoundedSurface {
    id: column

    // The history list model (itemId, primaryText, secondaryText,
    // shortAnswer, answerTranslation, createdAt).
    property var model
    // Ids of the turns whose card is expanded.
    property var expandedTurnIDs: []
    readonly property alias list: list

    signal expansionToggled(string id)

    radius: 14
    antialiasing: true
    color: Qt.rgba(0, 0, 0, 0.03)
    borderWidth: 1
    borderColor: Qt.rgba(0, 0, 0, 0.08)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            Text {
                text: "本次历史"
                font: AppFonts.font(14, Font.Bold, AppFonts.Rounded)
                color: "black"
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 6
            }
            Text {
                objectName: "historyCount"
                text: String(list.count)
                font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
                color: Qt.rgba(0, 0, 0, 0.55)
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        ListView {
            id: list
            objectName: "historyList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            model: column.model
            T.ScrollBar.vertical: StyledScrollBar {
                id: bar
                policy: T.ScrollBar.AsNeeded
            }

            ScrollEdgeFade {
                parent: list
                area: list
                surfaceColor: Qt.tint("white", column.color)
            }

            delegate: QuestionAnswerHistoryCard {
                width: ListView.view.width - (bar.visible ? bar.width + 2 : 0)
                expanded: column.expandedTurnIDs.indexOf(itemId) >= 0
                onExpansionToggled: column.expansionToggled(itemId)
            }

            Text {
                objectName: "historyEmptyText"
                visible: list.count === 0
                width: list.width
                padding: 10
                text: "历史会在会话中持续累积"
                font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
                color: Qt.rgba(0, 0, 0, 0.56)
                wrapMode: Text.Wrap
            }
        }
    }
}
