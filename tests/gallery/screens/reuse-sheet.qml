import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Sheets

// The reuse sheet at its presented size; states starting with "interview"
// offer the interview materials, the others the defence materials.
Item {
    id: root
    property string galleryState
    width: 520
    // As tall as its content, as the main window presents it.
    height: Math.ceil(sheet.naturalHeight)

    ReusablePreparationSheetView {
        id: sheet
        anchors.fill: parent
        mode: root.galleryState.startsWith("interview") ? Modes.AppMode.interview : Modes.AppMode.pre
    }
}
