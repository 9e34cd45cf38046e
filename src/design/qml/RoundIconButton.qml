import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// A round button showing a symbol (or, without one, a short title): the
// overlays' pin, text-size, eye and colour buttons, and, through
// CloseButton, the "xmark" of sheets and panels. Plain: no pressed look.
T.AbstractButton {
    id: button

    property string symbol
    property real symbolSize: 14
    property int symbolWeight: Font.Bold
    property color contentColor: "black"
    property real diameter: 34
    property color fillColor: Qt.rgba(0, 0, 0, 0.06)
    property color strokeColor: Qt.rgba(0, 0, 0, 0.12)

    font: AppFonts.font(12, Font.Bold, AppFonts.Rounded)
    implicitWidth: diameter
    implicitHeight: diameter
    padding: 0

    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            visible: button.symbol !== ""
            name: button.symbol
            size: button.symbolSize
            weight: button.symbolWeight
            color: button.contentColor
        }
        Text {
            anchors.centerIn: parent
            visible: button.symbol === ""
            text: button.text
            font: button.font
            color: button.contentColor
        }
    }

    background: RoundedSurface {
        radius: width / 2
        antialiasing: true
        color: button.fillColor
        borderWidth: 1
        borderColor: button.strokeColor
    }
}
