import QtQuick
import QtQuick.Window
import Quillorbit.Design

// A sheet over a window: its own frameless window, transient for and modal
// to `parentWindow`, of a fixed size, centred on the parent each time it
// opens; closing, it gives the keyboard back to where it came from
// (DialogKeyboard, also for when it takes it). The owner keeps the open flag;
// Escape and the window manager's close button only ask (`closeRequested`),
// so the sheet's own close path decides:
//
//     SheetWindow {
//         parentWindow: mainWindow; open: AppViewModel.showsSheet
//         sheetWidth: 560; sheetHeight: 620
//         onCloseRequested: AppViewModel.closeSheet()
//         …content…
//     }
Window {
    id: sheet

    property Window parentWindow
    property bool open: false

    signal closeRequested()

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.WindowModal
    transientParent: parentWindow
    visible: false

    // The sheet's size, kept apart from the window's width and height: the
    // window manager may overwrite those while the sheet is hidden.
    property int sheetWidth: 0
    property int sheetHeight: 0

    // Hints freed before the resize and pinned after it: a window manager
    // holds a resize to the hints it last had. Never larger than the
    // parent's screen (a large display scale leaves a small one): the
    // content keeps its footer in view and scrolls the rest.
    function fit() {
        const size = WindowPlacement.fittedToScreen(parentWindow ? parentWindow : sheet, sheetWidth, sheetHeight)
        minimumWidth = 0
        minimumHeight = 0
        maximumWidth = 16777215
        maximumHeight = 16777215
        width = size.width
        height = size.height
        minimumWidth = size.width
        maximumWidth = size.width
        minimumHeight = size.height
        maximumHeight = size.height
    }
    onSheetWidthChanged: refit()
    onSheetHeightChanged: refit()
    function refit() {
        fit()
        if (!visible)
            return
        centre()
        // Once more after the window manager has had the freed hints.
        Qt.callLater(fit)
    }

    // A window manager that frames a sheet shown again can leave Qt with
    // the sheet at the screen's corner while it shows centred, and what Qt
    // places by it (a file dialog over it) would go to that corner. Asking
    // for the place it already shows gets no answer, and Qt signals a move
    // only when it differs from the last one reported: step a pixel aside
    // and back, so both moves are answered and Qt's record ends in place.
    onXChanged: if (visible) Qt.callLater(keepCentred)
    onYChanged: if (visible) Qt.callLater(keepCentred)
    onVisibleChanged: if (visible) Qt.callLater(settleCentred)
    function keepCentred() {
        if (!visible || !parentWindow)
            return
        const at = WindowPlacement.centredOver(parentWindow, width, height)
        if (x !== at.x || y !== at.y)
            stepToCentre(at)
    }
    function settleCentred() {
        if (visible && parentWindow)
            stepToCentre(WindowPlacement.centredOver(parentWindow, width, height))
    }
    function stepToCentre(at) {
        setGeometry(at.x + 1, at.y, width, height)
        setGeometry(at.x, at.y, width, height)
    }

    // Centred on the parent, kept inside its screen's available area and
    // off its edges (a parent as low as the drama bar would push it past
    // the bottom edge).
    function centre() {
        if (!parentWindow)
            return
        const at = WindowPlacement.centredOver(parentWindow, width, height)
        x = at.x
        y = at.y
    }

    // Through `visible`, not show()/hide(): a window declared inside another
    // window's items defers its declared visibility until that window shows,
    // and would apply the stale value then, hiding a sheet opened meanwhile.
    function present() {
        fit()
        centre()
        const takesKeyboard = keyboard.opening()
        visible = true
        if (takesKeyboard)
            requestActivate()
    }
    // While the parent is hidden the declared value waits for it to show
    // again, so the window itself is hidden as well: a sheet never stays on
    // screen without its parent.
    function dismiss() {
        keyboard.closing()
        visible = false
        hide()
        keyboard.closed()
    }

    DialogKeyboard {
        id: keyboard
        dialog: sheet
    }
    // Shown on a later turn: the value that opens a sheet often sets its
    // size too, and a window mapped before that size settles keeps the old
    // size hints, which the window manager then holds the resize to.
    function presentIfOpen() {
        if (open)
            present()
    }
    onOpenChanged: {
        if (open)
            Qt.callLater(presentIfOpen)
        else
            dismiss()
    }
    Component.onCompleted: {
        fit()
        if (open)
            Qt.callLater(presentIfOpen)
    }

    onClosing: close => {
        close.accepted = false
        sheet.closeRequested()
    }

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: sheet.closeRequested()
    }
}
