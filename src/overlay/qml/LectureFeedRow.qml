import QtQuick
import Quillorbit.Design

// One row of the lecture feed: the live badge and the follow note at the
// trailing edge, the source under its language's name, a divider, then the
// translation under its language's name ("翻译中..." while the live chunk
// waits for it). A committed row names the languages it is in, which need
// not be the pair in use now. A separator follows every row but the last.
Column {
    id: row

    required property int index
    required property string primaryText
    required property string secondaryText
    required property bool isLive
    required property string sourceLanguage
    required property string targetLanguage
    // Read from the model rather than worked out here from the texts, which
    // would copy them into the script engine on every row.
    required property bool hasPrimaryText
    required property bool hasSecondaryText
    required property string sourceLabel
    required property string targetLabel
    required property bool transparentMode
    required property bool isLast
    required property bool showsFollowNote
    readonly property color lineColor: Qt.rgba(0, 0, 0, transparentMode ? 0.10 : 0.08)
    readonly property bool showsNote: isLast && showsFollowNote

    spacing: 18

    // A row the list keeps for reuse is only culled from drawing: hidden,
    // nothing reads it as shown (the live badge of a committed sentence),
    // and it drops a selection, as a row built afresh would have none.
    ListView.onPooled: {
        visible = false
        sourceText.deselect()
        translationText.deselect()
    }
    ListView.onReused: visible = true

    Column {
        width: row.width
        topPadding: 2
        bottomPadding: 2
        spacing: 8

        // Built only where shown (the live row, and the last row with the
        // follow note), so the committed rows a lecture piles up go without.
        Loader {
            width: parent.width
            active: row.isLive || row.showsNote
            visible: active

            sourceComponent: Item {
                height: badges.implicitHeight

                Row {
                    id: badges
                    anchors.right: parent.right
                    spacing: 10

                    Text {
                        id: badge
                        objectName: "liveBadge"
                        visible: row.isLive
                        text: "实时"
                        font: AppFonts.font(10, Font.Bold)
                        color: "black"
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 3
                        bottomPadding: 3
                        anchors.baseline: row.showsNote ? note.baseline : undefined

                        RoundedSurface {
                            z: -1
                            anchors.fill: parent
                            radius: height / 2
                            antialiasing: true
                            color: Qt.rgba(0, 0, 0, row.transparentMode ? 0.08 : 0.05)
                        }
                    }
                    Text {
                        id: note
                        objectName: "followNote"
                        visible: row.showsNote
                        text: "新内容已追加到底部"
                        font: AppFonts.font(10, Font.Medium)
                        color: Qt.rgba(0, 0, 0, 0.46)
                    }
                }
            }
        }

        Text {
            objectName: "sourceLanguageLabel"
            text: row.sourceLanguage !== "" ? row.sourceLanguage : row.sourceLabel
            font: AppFonts.font(12)
            color: Qt.rgba(0, 0, 0, 0.62)
        }
        SelectableText {
            id: sourceText
            objectName: "sourceText"
            visible: row.hasPrimaryText
            width: parent.width
            text: row.primaryText
            font: AppFonts.font(17)
        }
        Rectangle {
            width: parent.width
            height: 1
            color: row.lineColor
        }
        Text {
            objectName: "targetLanguageLabel"
            text: row.targetLanguage !== "" ? row.targetLanguage : row.targetLabel
            font: AppFonts.font(12)
            color: Qt.rgba(0, 0, 0, 0.62)
        }
        SelectableText {
            id: translationText
            objectName: "translationText"
            visible: row.hasSecondaryText
            width: parent.width
            text: row.secondaryText
            font: AppFonts.font(15)
            color: Qt.rgba(0, 0, 0, 0.84)
        }
        Loader {
            width: parent.width
            active: !row.hasSecondaryText && row.isLive
            visible: active

            sourceComponent: Text {
                objectName: "pendingTranslation"
                text: "翻译中..."
                font: AppFonts.font(15)
                color: Qt.rgba(0, 0, 0, 0.42)
            }
        }
    }

    // Drawn under every row but the last, and its room kept on every row:
    // the last row's room is the space under the feed's end, and a row
    // keeps its height when a row is appended after it (a height that
    // changed then was laid out a frame late, and moved the end the feed
    // had scrolled to once more).
    Rectangle {
        opacity: row.isLast ? 0 : 1
        width: row.width
        height: 1
        color: row.lineColor
    }
}
