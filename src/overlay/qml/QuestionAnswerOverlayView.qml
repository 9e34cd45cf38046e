import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// The question-and-answer view of the interview and thesis-defence modes:
// one white card with the top bar, the question and answer panels beside
// the history column, and the bottom bar. `mode` (interview or pre) is
// its only parameter; InterviewOverlayView and PreDefenseOverlayView fix it.
// Its state (open lists, shown history, expanded cards) is its controller's
// and, with the hover, lasts as long as the overlay root keeps this
// instance; its controls ask the controller. One list is open at a time.
Item {
    id: view

    required property int mode
    // Without a compositing manager the window cannot show through: hover
    // reveal then hides the card's content and keeps its opaque white face
    // (a faded card would leave an opaque blank box of another colour).
    property bool translucentSurfaces: true
    readonly property QuestionAnswerOverlayController controller: QuestionAnswerOverlayController {
        viewModel: AppViewModel
        mode: view.mode
    }

    property bool isHoveringOverlay: false

    readonly property real textScale: controller.textScale
    readonly property bool shouldRevealContentOnlyOnHover: controller.revealsContentOnlyOnHover
    // A dropdown is a window of its own: the pointer inside it has left the
    // view, but the card must not fade away under it.
    readonly property real overlayContentOpacity: shouldRevealContentOnlyOnHover && !isHoveringOverlay
                                                  && !controller.isPickerOpen ? 0 : 1
    readonly property real titleSize: Math.max(19, Math.min(24, width * 0.028))
    readonly property real historyColumnWidth: Math.min(320, Math.max(240, width * 0.3))

    function contentScaled(base) { return Math.max(11, base * textScale) }

    // The whole area, also where the card is transparent.
    HoverHandler {
        id: hover
        onHoveredChanged: view.isHoveringOverlay = hovered
    }

    Item {
        id: card
        objectName: "questionAnswerCard"
        anchors.fill: parent

        // Follows overlayContentOpacity over 0.18 s: the whole card where the
        // window can show through, else only what is on it.
        property real revealed: view.overlayContentOpacity
        Behavior on revealed { NumberAnimation { duration: Motion.duration; easing.type: Motion.easing } }
        opacity: view.translucentSurfaces ? revealed : 1

        RoundedSurface {
            anchors.fill: parent
            radius: 20
            antialiasing: true
            color: "white"
        }

        ColumnLayout {
            id: cardContent
            objectName: "questionAnswerContent"
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            opacity: view.translucentSurfaces ? 1 : card.revealed
            visible: opacity > 0

            RowLayout {
                id: topBar
                objectName: "topBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                spacing: 8

                Text {
                    objectName: "modeTitle"
                    text: QuestionAnswerOverlayText.modeDisplayName(view.controller.currentMode)
                    font: AppFonts.font(view.titleSize, Font.Black, AppFonts.Rounded)
                    color: "black"
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 12
                }
                QuestionAnswerLengthPicker {
                    Layout.alignment: Qt.AlignVCenter
                    controller: view.controller
                }
                RoundIconButton {
                    objectName: "textSmallerButton"
                    text: "A-"
                    onClicked: view.controller.decreaseTextScale()
                }
                RoundIconButton {
                    objectName: "textLargerButton"
                    text: "A+"
                    onClicked: view.controller.increaseTextScale()
                }
                RoundIconButton {
                    objectName: "hoverRevealButton"
                    symbol: view.shouldRevealContentOnlyOnHover ? "eye.slash.fill" : "eye"
                    onClicked: view.controller.toggleHoverReveal()
                }
                RoundIconButton {
                    objectName: "pinButton"
                    symbol: view.controller.isOverlayPinned ? "pin.fill" : "pin"
                    onClicked: view.controller.toggleOverlayPinned()
                }
            }

            // The content column and, at its right, the history column,
            // which slides out to the trailing edge while fading; the
            // content column takes the width it leaves.
            Item {
                id: band
                objectName: "middleBand"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                property real historyReveal: view.controller.showsHistoryPanel ? 1 : 0
                Behavior on historyReveal { NumberAnimation { duration: Motion.duration; easing.type: Motion.easing } }

                ColumnLayout {
                    id: contentColumn
                    objectName: "contentColumn"
                    x: 0
                    width: band.width - band.historyReveal * (view.historyColumnWidth + 10)
                    height: band.height
                    spacing: 10

                    QuestionAnswerTextPanel {
                        objectName: "questionPanel"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredHeight: 1
                        textScale: view.textScale
                        readonly property bool hasItem: view.controller.hasQuestionItem
                        title: QuestionAnswerOverlayText.questionPanelTitle(view.mode)
                        primaryLabel: view.controller.sourceLanguage.displayName
                        primaryText: hasItem ? view.controller.questionItem.primaryText : "等待识别内容"
                        secondaryLabel: view.controller.targetLanguage.displayName
                        secondaryText: hasItem ? view.controller.questionItem.secondaryText : "翻译结果会显示在这里"
                        bodyPrimaryBase: 17
                        bodySecondaryBase: 15
                        // Starting, catching up or finishing what was heard, for as long as it lasts.
                        notice: view.controller.sessionNotice
                        noticeName: "sessionNoticeLine"
                        noticeColor: AppPalette.accent
                    }
                    QuestionAnswerTextPanel {
                        objectName: "answerPanel"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredHeight: 1
                        textScale: view.textScale
                        readonly property bool hasItem: view.controller.hasAnswerItem
                        title: "AI 回答"
                        primaryLabel: view.controller.answerPrimaryLanguageLabel
                        primaryText: hasItem ? view.controller.answerItem.primaryText : "等待问题成型后生成回答"
                        secondaryLabel: view.controller.targetLanguage.displayName + "理解（仅翻译）"
                        secondaryText: hasItem ? view.controller.answerItem.secondaryText : "回答翻译会显示在这里"
                        bodyPrimaryBase: 16
                        bodySecondaryBase: 14
                        notice: view.controller.answerFailureText
                        noticeName: "answerFailureLine"
                    }
                }

                QuestionAnswerHistoryColumn {
                    id: history
                    objectName: "historyColumn"
                    width: view.historyColumnWidth
                    height: band.height
                    x: band.width - width + (1 - band.historyReveal) * (width + 10)
                    opacity: band.historyReveal
                    visible: band.historyReveal > 0
                    model: view.controller.historyItemsModel
                    expandedTurnIDs: view.controller.expandedHistoryTurnIds
                    onExpansionToggled: id => view.controller.toggleHistoryExpansion(id)
                }
            }

            QuestionAnswerBottomBar {
                objectName: "bottomBar"
                Layout.fillWidth: true
                controller: view.controller
            }
        }

        RoundedSurface {
            anchors.fill: parent
            radius: 20
            antialiasing: true
            color: "transparent"
            borderWidth: 1
            borderColor: Qt.rgba(0, 0, 0, 0.08)
        }
    }
}
