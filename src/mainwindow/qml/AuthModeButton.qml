import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// One side of the 登录/注册 switch: 108 × 42, radius 14, filled with the
// accent colour and titled in white while selected; the whole shape is the
// hit area.
T.AbstractButton {
    id: button

    property string title
    property bool selected: false

    implicitWidth: 108
    implicitHeight: 42
    padding: 0
    focusPolicy: Qt.NoFocus

    background: RoundedSurface {
        radius: 14
        antialiasing: true
        color: button.selected ? AppPalette.accent : "transparent"
    }
    contentItem: Text {
        text: button.title
        font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
        color: button.selected ? "white" : Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.7)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
