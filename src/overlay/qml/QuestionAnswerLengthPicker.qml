import QtQuick
import Quillorbit.Overlay

// The top bar's answer-length chip ("回答·标准") with its list below it:
// each length with its description. The view's controller keeps the open
// flag; the choice reaches it after the list has closed.
QuestionAnswerMenuChip {
    id: chip

    required property QuestionAnswerOverlayController controller

    objectName: "answerLengthChip"
    text: QuestionAnswerOverlayText.answerLengthChipTitle(controller.answerLength)
    options: QuestionAnswerOverlayText.answerLengths
    selectedValue: controller.answerLength
    rowWidth: 218
    rowNamePrefix: "answerLengthRow_"
    popover.objectName: "answerLengthPopover"
    open: controller.showsAnswerLengthPicker
    onClicked: controller.togglePicker(Pickers.OverlayPicker.answerLength)
    onDismissed: controller.dismissPicker(Pickers.OverlayPicker.answerLength)
    onChosen: value => controller.selectAnswerLength(value)
}
