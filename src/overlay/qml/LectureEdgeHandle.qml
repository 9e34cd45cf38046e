import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// The narrow tab that hides the summary panel ("chevron.right") or brings it
// back ("chevron.left"): 22 × 84, centred in the band's height below its
// first 68 points. No tooltip, no hover look.
T.AbstractButton {
    id: handle

    required property string symbol
    required property bool transparentMode

    implicitWidth: 22
    topPadding: 68
    leftPadding: 0
    rightPadding: 0
    bottomPadding: 0
    hoverEnabled: false

    contentItem: Item {
        RoundedSurface {
            objectName: "tab"
            anchors.centerIn: parent
            width: 22
            height: 84
            radius: 12
            antialiasing: true
            color: handle.transparentMode ? "transparent" : Qt.rgba(1, 1, 1, 0.82)
            borderWidth: 1
            borderColor: Qt.rgba(0, 0, 0, handle.transparentMode ? 0.18 : 0.08)

            SymbolIcon {
                anchors.centerIn: parent
                name: handle.symbol
                size: 13
                weight: Font.Bold
                color: Qt.rgba(0, 0, 0, 0.82)
            }
        }
    }
}
