import QtQuick
import Quillorbit.Design

// The plain surface of the main window; fills all the space offered.
Rectangle {
    color: AppPalette.windowSurface
}
