import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Overlay

// The top bar's answer-length chip ("回答·标准") with its list below it:
// each length with its description. The owner keeps the open flag (`open`,
// `clicked`, `dismissed`); the choice reaches the view model after the list
// has closed.
QuestionAnswerMenuChip {
    objectName: "answerLengthChip"
    text: QuestionAnswerOverlayText.answerLengthChipTitle(AppViewModel.preferences.answerLength)
    options: QuestionAnswerOverlayText.answerLengths
    selectedValue: AppViewModel.preferences.answerLength
    rowWidth: 218
    rowNamePrefix: "answerLengthRow_"
    popover.objectName: "answerLengthPopover"
    onChosen: value => AppViewModel.selectAnswerLength(value)
}
