import QtQuick
import Quillorbit.Design

// The sign-in form's header: the round badge and the product name, 52
// points high; the 56-point badge reaches into the gap below.
Item {
    implicitHeight: 52

    Row {
        spacing: 14

        Rectangle {
            objectName: "authBadge"
            width: 56
            height: 56
            radius: 28
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: Qt.rgba(0.41, 0.67, 1.0, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.27, 0.5, 0.98, 1) }
            }
            SymbolIcon {
                anchors.centerIn: parent
                name: "waveform.and.mic"
                size: 20
                weight: Font.DemiBold
                color: "white"
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Quillorbit"
            font: AppFonts.font(25, Font.Black, AppFonts.Rounded)
            color: AppPalette.ink
        }
    }
}
