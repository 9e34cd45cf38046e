import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Sheets

// The upload sheet at its presented size; states starting with "interview"
// show the interview sheet, the others the defence sheet.
Item {
    id: root
    property string galleryState
    readonly property int mode: galleryState.startsWith("interview") ? Modes.AppMode.interview : Modes.AppMode.pre
    width: 520
    height: mode === Modes.AppMode.pre ? 520 : 560

    ModePreparationSheetView {
        anchors.fill: parent
        mode: root.mode
    }
}
