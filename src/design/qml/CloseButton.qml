import QtQuick
import Quillorbit.Design

// The close control of the sheets and in-window panels: a bold "xmark" in
// ink on a 30-point white 0.58 circle with a white 0.88 outline. The
// permission sheet passes a plain white circle.
RoundIconButton {
    symbol: "xmark"
    symbolSize: 12
    contentColor: AppPalette.ink
    diameter: 30
    fillColor: Qt.rgba(1, 1, 1, 0.58)
    strokeColor: Qt.rgba(1, 1, 1, 0.88)
}
