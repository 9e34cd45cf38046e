import QtQuick
import Quillorbit.MainWindow

// The main window's root view. Its state and flows live in `state`, made by
// the application for this window.
Item {
    id: root

    required property SetupWindowController state
}
