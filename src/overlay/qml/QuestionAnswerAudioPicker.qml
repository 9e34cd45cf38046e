import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Overlay

// The bottom bar's audio-source chip with its list below it. Opening it
// closes the answer-length list; the choice reaches the view's mode's own
// operation after the list has closed.
QuestionAnswerMenuChip {
    id: picker

    // The view that keeps the open flags.
    property Item overlay

    objectName: "audioSourceChip"
    text: AudioSourceText.displayName(AppViewModel.currentAudioInputSource)
    options: AudioSourceText.sources
    selectedId: AppViewModel.currentAudioInputSource
    rowWidth: 190
    rowNamePrefix: "audioInputRow_"
    popover.objectName: "audioInputPopover"
    open: overlay !== null && overlay.showsAudioInputPicker
    onClicked: {
        overlay.showsAnswerLengthPicker = false
        overlay.showsAudioInputPicker = !overlay.showsAudioInputPicker
    }
    onDismissed: overlay.showsAudioInputPicker = false
    // The view's mode picks the interview or the defence operation.
    onChosen: id => overlay.selectAudioInputSource(id)
}
