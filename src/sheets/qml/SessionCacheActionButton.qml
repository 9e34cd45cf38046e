import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.Design

// One of the session-cache buttons: they share the row's width. The primary
// one is the accent gradient with a white label, the others white glass;
// disabled they keep their colours at 0.55 opacity, slightly darkened.
T.AbstractButton {
    id: button

    property bool isPrimary: false

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    padding: 10
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    opacity: enabled ? 1 : 0.55
    font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.isPrimary ? "white" : AppPalette.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        elide: Text.ElideRight
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(12 * 0.82)
    }

    background: RoundedSurface {
        radius: 16
        antialiasing: true
        borderWidth: 1
        borderColor: button.isPrimary ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(1, 1, 1, 0.82)
        verticalGradient: !button.isPrimary
        color: button.isPrimary ? Qt.darker(AppPalette.accent, button.enabled ? 1 : 1.02) : Qt.rgba(1, 1, 1, 0.56)
        endColor: button.isPrimary ? Qt.darker(Qt.rgba(0.24, 0.43, 0.91, 1), button.enabled ? 1 : 1.02)
                                   : Qt.rgba(1, 1, 1, 0.52)
    }
}
