import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.Design
import Quillorbit.ViewModel

// The lecture's summary and to-do panel: the title with the request's status
// and the "整理" button, a divider, then one card that scrolls: the loading
// card while a summary is made, else the summary, else how to get one.
RoundedSurface {
    id: panel

    required property bool transparentMode
    required property bool generating
    // The summary, read only while hasResult.
    required property bool hasResult
    required property lectureSummaryResult result
    required property string statusText
    readonly property string shownCard: generating ? "loading" : (hasResult ? "summary" : "empty")

    signal summaryRequested()

    // How many lines the loading and empty cards' text may take where the
    // panel is low: whole lines and an ellipsis, never a line cut through
    // its glyphs at the bottom of the scroll area (the card pads 14 points).
    readonly property int placeholderLines: Math.max(1, Math.floor((cards.height - 28) / placeholderMetrics.height))

    FontMetrics {
        id: placeholderMetrics
        font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
    }

    radius: 20
    antialiasing: true
    color: transparentMode ? "transparent" : Qt.rgba(0, 0, 0, 0.03)
    borderWidth: 1
    borderColor: Qt.rgba(0, 0, 0, transparentMode ? 0.18 : 0.08)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                // Takes what the button leaves, whatever its lines' lengths.
                Layout.preferredWidth: 0
                spacing: 4

                Text {
                    text: "总结"
                    font: AppFonts.font(15, Font.Bold, AppFonts.Rounded)
                    color: "black"
                }
                Text {
                    objectName: "summaryStatus"
                    Layout.fillWidth: true
                    // Between words, in lines of about one length ("Todo" not alone).
                    text: TextLines.balanced(panel.statusText, font, width)
                    font: AppFonts.font(11, Font.Medium, AppFonts.Rounded)
                    color: Qt.rgba(0, 0, 0, 0.58)
                    wrapMode: Text.Wrap
                }
            }
            Item { Layout.minimumWidth: 8 }
            T.AbstractButton {
                id: request
                objectName: "summaryRequestButton"
                text: panel.generating ? "整理中" : "整理"
                font: AppFonts.font(11, Font.Bold, AppFonts.Rounded)
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                contentItem: Text {
                    text: request.text
                    font: request.font
                    color: AppPalette.accent
                }
                onClicked: panel.summaryRequested()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(0, 0, 0, panel.transparentMode ? 0.12 : 0.08)
        }

        Flickable {
            id: cards
            objectName: "summaryScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: card.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: StyledScrollBar { policy: T.ScrollBar.AsNeeded }

            Loader {
                id: card
                width: cards.width
                sourceComponent: panel.shownCard === "loading" ? loading
                               : panel.shownCard === "summary" ? summary : empty
            }
        }
    }

    Component {
        id: loading
        LectureSummaryCard {
            objectName: "summaryLoadingCard"
            transparentMode: panel.transparentMode
            Row {
                spacing: 10
                width: parent.width
                SmallBusyIndicator { anchors.verticalCenter: parent.verticalCenter }
                Text {
                    width: parent.width - 26
                    anchors.verticalCenter: parent.verticalCenter
                    text: "正在基于最近这段课堂内容生成总结和 Todo"
                    font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
                    color: Qt.rgba(0, 0, 0, 0.76)
                    wrapMode: Text.Wrap
                    maximumLineCount: panel.placeholderLines
                    elide: Text.ElideRight
                }
            }
        }
    }

    Component {
        id: empty
        LectureSummaryCard {
            objectName: "summaryEmptyCard"
            transparentMode: panel.transparentMode
            Text {
                width: parent.width
                text: "点击右上角“总结”后，这里会显示 AI 总结和 Todo。"
                font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
                color: Qt.rgba(0, 0, 0, 0.7)
                wrapMode: Text.Wrap
                maximumLineCount: panel.placeholderLines
                elide: Text.ElideRight
            }
        }
    }

    Component {
        id: summary
        Column {
            objectName: "summaryContent"
            spacing: 10

            LectureSummaryCard {
                width: parent.width
                transparentMode: panel.transparentMode
                Column {
                    width: parent.width
                    spacing: 10
                    Text {
                        text: "AI 总结"
                        font: AppFonts.font(14, Font.Bold, AppFonts.Rounded)
                        color: "black"
                    }
                    LectureSummaryTextBlock { width: parent.width; title: "本段主题"; items: [panel.result.topic] }
                    LectureSummaryTextBlock { width: parent.width; title: "核心内容"; items: panel.result.keyPoints }
                    LectureSummaryTextBlock { width: parent.width; title: "关键词"; items: panel.result.keywords }
                    LectureSummaryTextBlock { width: parent.width; title: "老师强调"; items: panel.result.emphasis }
                }
            }

            LectureSummaryCard {
                width: parent.width
                transparentMode: panel.transparentMode
                Column {
                    width: parent.width
                    spacing: 10
                    Text {
                        text: "Todo"
                        font: AppFonts.font(14, Font.Bold, AppFonts.Rounded)
                        color: "black"
                    }
                    Column {
                        width: parent.width
                        spacing: 8
                        Text {
                            visible: panel.result.todos.length === 0
                            width: parent.width
                            text: "这段内容暂时没有提炼出明确 Todo。"
                            font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
                            color: Qt.rgba(0, 0, 0, 0.6)
                            wrapMode: Text.Wrap
                        }
                        Repeater {
                            model: panel.result.todos
                            RowLayout {
                                id: todoRow
                                objectName: "todoRow"
                                required property lectureTodoItem modelData
                                width: parent.width
                                spacing: 8

                                Text {
                                    objectName: "todoCategoryChip"
                                    Layout.alignment: Qt.AlignTop
                                    text: todoRow.modelData.categoryDisplayName
                                    font: AppFonts.font(11, Font.Bold, AppFonts.Rounded)
                                    color: AppPalette.accent
                                    leftPadding: 8
                                    rightPadding: 8
                                    topPadding: 5
                                    bottomPadding: 5
                                    RoundedSurface {
                                        z: -1
                                        anchors.fill: parent
                                        radius: height / 2
                                        antialiasing: true
                                        color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.12)
                                        borderWidth: 1
                                        borderColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.2)
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    text: todoRow.modelData.text
                                    font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
                                    color: Qt.rgba(0, 0, 0, 0.84)
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
