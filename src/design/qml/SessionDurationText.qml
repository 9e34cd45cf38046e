import QtQuick
import Quillorbit.Design

// A session's running time ("05:42"): 13 points, semibold, monospaced so the
// digits stand still as they change; one line.
Text {
    font: AppFonts.font(13, Font.DemiBold, AppFonts.Monospaced)
    color: "black"
    maximumLineCount: 1
}
