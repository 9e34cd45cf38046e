import QtQuick
import Quillorbit.Overlay

// The question-and-answer view of interview mode.
QuestionAnswerOverlayView {
    mode: "interview"
}
