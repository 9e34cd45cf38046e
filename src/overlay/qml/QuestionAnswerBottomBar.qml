import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Overlay

// The question-and-answer card's last row: the session clock at the left;
// at the right the history toggle, the audio-source chip, the language pair
// and the session buttons. The pair's frame (238 to 336) takes half of what
// the fixed pieces leave, the gap after the clock the rest. The view's
// controller keeps the history and open flags; the controls ask it.
RowLayout {
    id: bar

    required property QuestionAnswerOverlayController controller

    readonly property real fixedWidth: clock.Layout.preferredWidth + historyButton.implicitWidth
                                       + audioPicker.implicitWidth + sessionButtons.implicitWidth + 5 * spacing
    // Wider where the names need it, as far as the gap after the clock allows.
    readonly property real languagePairWidth: Math.max(238, Math.min(336, Math.max((width - fixedWidth) / 2,
                                                                                  Math.min(languagePair.widthForTitles,
                                                                                           width - fixedWidth - 6))))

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
    QuestionAnswerAudioPicker {
        id: audioPicker
        controller: bar.controller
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
