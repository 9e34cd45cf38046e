import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Overlay

// The question-and-answer view of interview mode.
QuestionAnswerOverlayView {
    mode: Modes.AppMode.interview
}
