import QtQuick
import Quillorbit.Overlay

// The bottom bar's audio-source chip with its list below it. The view's
// controller keeps the open flag; the choice reaches the view's mode's own
// operation after the list has closed.
QuestionAnswerMenuChip {
    id: chip

    required property QuestionAnswerOverlayController controller

    objectName: "audioSourceChip"
    text: AudioSourceText.displayName(controller.audioInputSource)
    options: AudioSourceText.sources
    selectedValue: controller.audioInputSource
    rowWidth: 190
    rowNamePrefix: "audioInputRow_"
    popover.objectName: "audioInputPopover"
    open: controller.showsAudioInputPicker
    onClicked: controller.togglePicker(Pickers.OverlayPicker.audioInput)
    onDismissed: controller.dismissPicker(Pickers.OverlayPicker.audioInput)
    onChosen: value => controller.selectAudioInputSource(value)
}
