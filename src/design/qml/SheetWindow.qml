import QtQuick
import QtQuick.Window

// A sheet over a window: its own frameless window, transient for and modal
// to `parentWindow`, of a fixed size, centred on the parent each time it
// opens. The owner keeps the open flag; Escape and the window manager's
// close button only ask (`closeRequested`), so the sheet's own close path
// decides:
//
//     SheetWindow {
//         parentWindow: mainWindow; open: AppViewModel.showsSheet
//         width: 560; height: 620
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
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    visible: false

    // Centred on the parent, kept on the parent's screen (a parent as low
    // as the drama bar would push it past the bottom edge).
    function centre() {
        if (!parentWindow)
            return
        const area = parentWindow.screen
        const within = (value, start, length, size) => area ? Math.max(start, Math.min(value, start + length - size)) : value
        x = within(parentWindow.x + Math.round((parentWindow.width - width) / 2), area ? area.virtualX : 0, area ? area.width : 0, width)
        y = within(parentWindow.y + Math.round((parentWindow.height - height) / 2), area ? area.virtualY : 0, area ? area.height : 0, height)
    }
    // A height that follows its content settles once the sheet lays out.
    onHeightChanged: if (open) centre()

    // Through `visible`, not show()/hide(): a window declared inside another
    // window's items defers its declared visibility until that window shows,
    // and would apply the stale value then, hiding a sheet opened meanwhile.
    function present() {
        centre()
        visible = true
        requestActivate()
    }
    // While the parent is hidden the declared value waits for it to show
    // again, so the window itself is hidden as well: a sheet never stays on
    // screen without its parent.
    function dismiss() {
        visible = false
        hide()
    }
    onOpenChanged: {
        if (open)
            present()
        else
            dismiss()
    }
    Component.onCompleted: if (open) present()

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
