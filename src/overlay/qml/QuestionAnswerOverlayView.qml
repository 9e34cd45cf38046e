import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// The question-and-answer view of the interview and thesis-defence modes:
// one white card with the top bar, the question and answer panels beside
// the history column, and the bottom bar. `mode` (interview or pre) is
// its only parameter; InterviewOverlayView and PreDefenseOverlayView fix it.
// Its own state (open lists, shown history, expanded cards, hover) lasts as
// long as the overlay root keeps this instance; its controls ask for changes
// through signals. Opening a list closes its partner: the answer-length and
// the audio-source lists, the two language lists.
Item {
    id: view

    required property int mode
    // Without a compositing manager the window cannot show through: hover
    // reveal then hides the card's content and keeps its opaque white face
    // (a faded card would leave an opaque blank box of another colour).
    property bool translucentSurfaces: true

    property bool showsHistoryPanel: true
    property bool showsSourceLanguagePicker: false
    property bool showsTargetLanguagePicker: false
    property bool showsAudioInputPicker: false
    property bool showsAnswerLengthPicker: false
    // Turn ids (their text) whose history card shows its texts in full.
    property var expandedHistoryTurnIDs: []
    property bool isHoveringOverlay: false

    readonly property bool isDefence: mode === Modes.AppMode.pre
    readonly property real textScale: isDefence ? AppViewModel.currentPreOverlayTextScale
                                                : AppViewModel.currentInterviewOverlayTextScale
    readonly property bool shouldRevealContentOnlyOnHover: isDefence ? AppViewModel.isPreHoverRevealEnabled
                                                                     : AppViewModel.isInterviewHoverRevealEnabled
    // A dropdown is a window of its own: the pointer inside it has left the
    // view, but the card must not fade away under it.
    readonly property bool isPickerOpen: showsSourceLanguagePicker || showsTargetLanguagePicker
                                         || showsAudioInputPicker || showsAnswerLengthPicker
    readonly property real overlayContentOpacity: shouldRevealContentOnlyOnHover && !isHoveringOverlay && !isPickerOpen ? 0 : 1
    readonly property real titleSize: Math.max(19, Math.min(24, width * 0.028))
    readonly property real historyColumnWidth: Math.min(320, Math.max(240, width * 0.3))

    function contentScaled(base) { return Math.max(11, base * textScale) }

    function isHistoryTurnExpanded(id) { return expandedHistoryTurnIDs.indexOf(id) >= 0 }
    function toggleHistoryExpansion(id) {
        const ids = expandedHistoryTurnIDs.slice()
        const at = ids.indexOf(id)
        if (at >= 0)
            ids.splice(at, 1)
        else
            ids.push(id)
        expandedHistoryTurnIDs = ids
    }

    // The operations that differ by mode.
    function decreaseTextScale() {
        if (isDefence) AppViewModel.decreasePreOverlayTextScale()
        else AppViewModel.decreaseInterviewOverlayTextScale()
    }
    function increaseTextScale() {
        if (isDefence) AppViewModel.increasePreOverlayTextScale()
        else AppViewModel.increaseInterviewOverlayTextScale()
    }
    function toggleHoverReveal() {
        if (isDefence) AppViewModel.togglePreHoverReveal()
        else AppViewModel.toggleInterviewHoverReveal()
    }
    function selectAudioInputSource(source) {
        if (isDefence) AppViewModel.selectPreAudioInputSource(source)
        else AppViewModel.selectInterviewAudioInputSource(source)
    }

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

        Rectangle {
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
                    text: QuestionAnswerOverlayText.modeDisplayName(AppViewModel.preferences.mode)
                    font: AppFonts.font(view.titleSize, Font.Black, AppFonts.Rounded)
                    color: "black"
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 12
                }
                QuestionAnswerLengthPicker {
                    Layout.alignment: Qt.AlignVCenter
                    open: view.showsAnswerLengthPicker
                    onClicked: {
                        view.showsAudioInputPicker = false
                        view.showsAnswerLengthPicker = !view.showsAnswerLengthPicker
                    }
                    onDismissed: view.showsAnswerLengthPicker = false
                }
                RoundIconButton {
                    objectName: "textSmallerButton"
                    text: "A-"
                    onClicked: view.decreaseTextScale()
                }
                RoundIconButton {
                    objectName: "textLargerButton"
                    text: "A+"
                    onClicked: view.increaseTextScale()
                }
                RoundIconButton {
                    objectName: "hoverRevealButton"
                    symbol: view.shouldRevealContentOnlyOnHover ? "eye.slash.fill" : "eye"
                    onClicked: view.toggleHoverReveal()
                }
                RoundIconButton {
                    objectName: "pinButton"
                    symbol: AppViewModel.isOverlayPinned ? "pin.fill" : "pin"
                    onClicked: AppViewModel.toggleOverlayPinned()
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

                property real historyReveal: view.showsHistoryPanel ? 1 : 0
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
                        readonly property bool hasItem: AppViewModel.hasCurrentTeacherItem
                        title: QuestionAnswerOverlayText.questionPanelTitle(view.mode)
                        primaryLabel: AppViewModel.currentSourceLanguage.displayName
                        primaryText: hasItem ? AppViewModel.currentTeacherItem.primaryText : "等待识别内容"
                        secondaryLabel: AppViewModel.currentTargetLanguage.displayName
                        secondaryText: hasItem ? AppViewModel.currentTeacherItem.secondaryText : "翻译结果会显示在这里"
                        bodyPrimaryBase: 17
                        bodySecondaryBase: 15
                    }
                    QuestionAnswerTextPanel {
                        objectName: "answerPanel"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredHeight: 1
                        textScale: view.textScale
                        readonly property bool hasItem: AppViewModel.hasCurrentAnswerItem
                        title: "AI 回答"
                        primaryLabel: AppViewModel.currentAnswerPrimaryLanguageLabel
                        primaryText: hasItem ? AppViewModel.currentAnswerItem.primaryText : "等待问题成型后生成回答"
                        secondaryLabel: AppViewModel.currentTargetLanguage.displayName + "理解（仅翻译）"
                        secondaryText: hasItem ? AppViewModel.currentAnswerItem.secondaryText : "回答翻译会显示在这里"
                        bodyPrimaryBase: 16
                        bodySecondaryBase: 14
                        notice: AppViewModel.answerFailureText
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
                    model: AppViewModel.historyItemsModel
                    expandedTurnIDs: view.expandedHistoryTurnIDs
                    onExpansionToggled: id => view.toggleHistoryExpansion(id)
                }
            }

            QuestionAnswerBottomBar {
                objectName: "bottomBar"
                Layout.fillWidth: true
                showsHistoryPanel: view.showsHistoryPanel
                showsAudioInputPicker: view.showsAudioInputPicker
                showsSourceLanguagePicker: view.showsSourceLanguagePicker
                showsTargetLanguagePicker: view.showsTargetLanguagePicker
                onHistoryToggled: view.showsHistoryPanel = !view.showsHistoryPanel
                onAudioToggled: {
                    view.showsAnswerLengthPicker = false
                    view.showsAudioInputPicker = !view.showsAudioInputPicker
                }
                onAudioDismissed: view.showsAudioInputPicker = false
                onAudioChosen: source => view.selectAudioInputSource(source)
                onSourceToggled: {
                    view.showsTargetLanguagePicker = false
                    view.showsSourceLanguagePicker = !view.showsSourceLanguagePicker
                }
                onSourceDismissed: view.showsSourceLanguagePicker = false
                onTargetToggled: {
                    view.showsSourceLanguagePicker = false
                    view.showsTargetLanguagePicker = !view.showsTargetLanguagePicker
                }
                onTargetDismissed: view.showsTargetLanguagePicker = false
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 20
            antialiasing: true
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.08)
        }
    }
}
