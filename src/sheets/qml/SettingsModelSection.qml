import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's model panel: the provider's chip and its dropdown
// (the one provider, and the announcement of more). The controller keeps the
// dropdown's open flag; it shows only while the window does.
GlassPanel {
    id: section

    required property SettingsSheetController controller
    required property bool shown
    // The current provider's name, the only one there is.
    required property string providerName

    objectName: "providerSection"

    Text {
        text: "模型"
        font: AppFonts.font(13, Font.Bold)
        color: AppPalette.ink
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8

        Text {
            text: "当前服务商"
            font: AppFonts.font(11, Font.DemiBold)
            color: AppPalette.ink
        }
        CapsuleChip {
            id: providerSelector
            objectName: "providerSelector"
            Layout.fillWidth: true
            text: section.providerName
            expanded: section.controller.showsModelDropdown
            font: AppFonts.font(10, Font.DemiBold)
            textColor: AppPalette.ink
            chevronSize: 10
            chevronColor: Qt.rgba(0, 0, 0, 0.44)
            spacing: 8
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 12
            radius: 18
            fillColor: Qt.rgba(1, 1, 1, section.controller.showsModelDropdown ? 0.74 : 0.58)
            strokeColor: section.controller.showsModelDropdown
                         ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.55)
                         : Qt.rgba(1, 1, 1, 0.76)
            onClicked: section.controller.toggleModelDropdown()
        }
    }

    PopoverWindow {
        objectName: "modelDropdown"
        anchorItem: providerSelector
        open: section.controller.showsModelDropdown && section.shown
        onDismissed: section.controller.showsModelDropdown = false

        DropdownCard {
            shadowOpacity: 0.1

            DropdownRow {
                objectName: "deepSeekRow"
                width: 260
                title: section.providerName
                selected: true
                font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
                onActivated: section.controller.chooseProvider()
            }
            // An announcement, not a choice.
            Item {
                objectName: "comingSoonRow"
                width: 260
                implicitHeight: soonRow.implicitHeight + 20

                RowLayout {
                    id: soonRow
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 10

                    Text {
                        Layout.fillWidth: true
                        text: "敬请期待"
                        font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
                        color: Qt.rgba(0, 0, 0, 0.5)
                    }
                    Text {
                        text: "Soon"
                        font: AppFonts.font(11, Font.Bold, AppFonts.Rounded)
                        color: AppPalette.glow
                    }
                }
            }
        }
    }
}
