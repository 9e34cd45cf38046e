import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Overlay

// The question-and-answer card's last row: the session clock at the left;
// at the right the history toggle, the audio-source chip, the language pair
// and the session buttons. The pair's frame (238 to 336) takes half of what
// the fixed pieces leave, the gap after the clock the rest. Where one row
// cannot hold every piece at its least width (an overlay on a small screen
// at a large display scale), the chip and the pair go to a row of their own
// below, the chip at the left and the pair at the right, as in the lecture
// footer. The view's controller keeps the history and open flags; the
// controls ask it.
ColumnLayout {
    id: bar

    required property QuestionAnswerOverlayController controller

    readonly property real fixedWidth: clock.Layout.preferredWidth + historyButton.implicitWidth
                                       + audioPicker.implicitWidth + sessionButtons.implicitWidth + 5 * mainRow.spacing
    // Read from the pieces alone, never from the bar's width, so the choice
    // cannot feed back on itself.
    readonly property bool wraps: width < fixedWidth + 6 + 238
    // What shares the pair's row besides the pair and the gap.
    readonly property real sharedWidth: wraps ? audioPicker.implicitWidth + 2 * mainRow.spacing : fixedWidth
    // Wider where the names need it, as far as the gap in the pair's row allows.
    readonly property real languagePairWidth: Math.max(238, Math.min(336, Math.max((width - sharedWidth) / 2,
                                                                                  Math.min(languagePair.widthForTitles,
                                                                                           width - sharedWidth - 6))))

    spacing: 8

    RowLayout {
        id: mainRow
        Layout.fillWidth: true
        spacing: 8

        SessionClock {
            id: clock
            objectName: "sessionDuration"
            Layout.preferredWidth: Math.max(86, implicitWidth)
            text: bar.controller.sessionDurationText
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 6
        }
        // Every action button of the card looks alike: white, outlined, 40
        // high and at least 96 wide inside its paddings of 10; no pressed look.
        CapsuleActionButton {
            id: historyButton
            objectName: "historyToggleButton"
            text: bar.controller.showsHistoryPanel ? "隐藏历史" : "显示历史"
            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
            fillColor: "white"
            foregroundColor: "black"
            strokeColor: Qt.rgba(0, 0, 0, 0.18)
            fillOpacity: 1
            pressedFillOpacity: 1
            pressedScale: 1
            leftPadding: 10
            rightPadding: 10
            minimumWidth: 116
            implicitHeight: 40
            onClicked: bar.controller.toggleHistoryPanel()
        }
        // The chip and the pair while one row holds them.
        Item {
            id: inlineSlot
            visible: !bar.wraps
            Layout.preferredWidth: languageRow.implicitWidth
            implicitHeight: languageRow.implicitHeight
        }
        Row {
            id: sessionButtons
            spacing: 8

            CapsuleActionButton {
                objectName: "sessionPrimaryButton"
                anchors.verticalCenter: parent.verticalCenter
                minimumWidth: 74
                text: bar.controller.primaryActionTitle
                fillColor: bar.controller.primaryActionFillColor
                foregroundColor: bar.controller.primaryActionForegroundColor
                onClicked: bar.controller.toggleSessionPause()
            }
            CapsuleActionButton {
                objectName: "sessionEndButton"
                anchors.verticalCenter: parent.verticalCenter
                minimumWidth: 74
                text: "结束"
                fillColor: Qt.rgba(0.93, 0.2, 0.28, 1)
                foregroundColor: "white"
                onClicked: bar.controller.requestStopSession()
            }
        }
    }

    // The chip and the pair on their own row.
    Item {
        id: wrappedSlot
        visible: bar.wraps
        Layout.fillWidth: true
        implicitHeight: languageRow.implicitHeight
    }

    // One chip and one pair, moved between the two places (their lists and
    // open flags stay with them).
    RowLayout {
        id: languageRow
        parent: bar.wraps ? wrappedSlot : inlineSlot
        anchors.fill: parent
        spacing: 8

        QuestionAnswerAudioPicker {
            id: audioPicker
            controller: bar.controller
        }
        Item {
            visible: bar.wraps
            Layout.fillWidth: true
        }
        Item {
            Layout.preferredWidth: bar.languagePairWidth
            implicitHeight: languagePair.implicitHeight

            QuestionAnswerLanguagePair {
                id: languagePair
                anchors.centerIn: parent
                width: Math.max(220, Math.min(Math.max(300, widthForTitles), parent.width))
                controller: bar.controller
            }
        }
    }
}
