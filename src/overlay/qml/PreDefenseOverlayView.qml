import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Overlay

// The question-and-answer view of thesis-defence mode.
QuestionAnswerOverlayView {
    mode: Modes.AppMode.pre
}
