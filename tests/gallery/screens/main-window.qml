import QtQuick
import Quillorbit.App

// The main window as the application shows it (its title bar with the
// window buttons over the root view at its own size), over the fixture's
// view model.
MainWindow {
    property string galleryState
}
