import QtQuick
import Quillorbit.Overlay

// The question-and-answer view of thesis-defence mode.
QuestionAnswerOverlayView {
    mode: "pre"
}
