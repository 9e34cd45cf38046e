import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Overlay

// The top bar's answer-length chip ("回答·标准") with its list below it:
// each length with its description. Opening it closes the audio-source
// list; the choice reaches the view model after the list has closed.
QuestionAnswerMenuChip {
    id: picker

    // The view that keeps the open flags.
    property Item overlay

    objectName: "answerLengthChip"
    text: QuestionAnswerOverlayText.answerLengthChipTitle(AppViewModel.preferences.answerLength)
    options: QuestionAnswerOverlayText.answerLengths
    selectedId: AppViewModel.preferences.answerLength
    rowWidth: 218
    rowNamePrefix: "answerLengthRow_"
    popover.objectName: "answerLengthPopover"
    open: overlay !== null && overlay.showsAnswerLengthPicker
    onClicked: {
        overlay.showsAudioInputPicker = false
        overlay.showsAnswerLengthPicker = !overlay.showsAnswerLengthPicker
    }
    onDismissed: overlay.showsAnswerLengthPicker = false
    onChosen: id => AppViewModel.selectAnswerLength(id)
}
