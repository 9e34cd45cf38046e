import QtQuick
import Quillorbit.Sheets

// The upload sheet at its presented size; states starting with "interview"
// show the interview sheet, the others the defence sheet.
Item {
    id: root
    property string galleryState
    readonly property string mode: galleryState.startsWith("interview") ? "interview" : "pre"
    width: 520
    height: mode === "pre" ? 520 : 560

    ModePreparationSheetView {
        anchors.fill: parent
        mode: root.mode
    }
}
