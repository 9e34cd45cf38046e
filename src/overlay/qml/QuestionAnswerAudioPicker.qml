import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Overlay

// The bottom bar's audio-source chip with its list below it. The owner keeps
// the open flag (`open`, `clicked`, `dismissed`); the choice reaches
// `chosen` after the list has closed, for the view's mode's own operation.
QuestionAnswerMenuChip {
    objectName: "audioSourceChip"
    text: AudioSourceText.displayName(AppViewModel.currentAudioInputSource)
    options: AudioSourceText.sources
    selectedValue: AppViewModel.currentAudioInputSource
    rowWidth: 190
    rowNamePrefix: "audioInputRow_"
    popover.objectName: "audioInputPopover"
}
