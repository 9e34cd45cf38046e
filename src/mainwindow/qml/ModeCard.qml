import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.Design

// One of the four mode cards: the title with, for modes that need
// materials, the state chip, and the subtitle, on a rounded card tinted
// while it is the current mode.
T.AbstractButton {
    id: card

    required property string title
    required property string subtitle
    // Empty for modes without materials: no chip.
    required property string stateText
    property color stateColor: "transparent"
    property bool selected: false

    // At least 118 high; the screen may press it down to its face when the
    // error line needs the room.
    readonly property real compressedHeight: face.implicitHeight + 32
    implicitHeight: Math.max(118, compressedHeight)
    padding: 16

    // The title row over the subtitle, 8 apart, as one stack centred in
    // the card's height.
    contentItem: Item {
        implicitWidth: face.implicitWidth
        implicitHeight: face.implicitHeight

        ColumnLayout {
            id: face
            objectName: "modeCardFace"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            RowLayout {
                objectName: "modeCardHeader"
                Layout.fillWidth: true
                spacing: 8

                Text {
                    Layout.alignment: Qt.AlignTop
                    text: card.title
                    font: AppFonts.font(16, Font.DemiBold, AppFonts.Rounded)
                    color: AppPalette.ink
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 6
                }
                RoundedSurface {
                    objectName: "stateChip"
                    Layout.alignment: Qt.AlignTop
                    visible: card.stateText !== ""
                    implicitWidth: chipText.implicitWidth + 16
                    implicitHeight: chipText.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.36)

                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: card.stateText
                        font: AppFonts.font(10, Font.Bold, AppFonts.Rounded)
                        color: card.stateColor
                    }
                }
            }
            Text {
                objectName: "modeCardSubtitle"
                Layout.fillWidth: true
                text: card.subtitle
                font: AppFonts.font(12, Font.Medium)
                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.56)
                wrapMode: Text.Wrap
            }
        }
    }

    background: RoundedSurface {
        radius: 26
        color: card.selected ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.16)
                             : Qt.rgba(1, 1, 1, 0.36)
        borderWidth: 1
        borderColor: card.selected ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.58)
                                    : Qt.rgba(1, 1, 1, 0.58)
    }
}
