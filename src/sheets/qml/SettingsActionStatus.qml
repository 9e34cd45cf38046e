import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's own line for what its buttons did wrong, with its
// dismiss button; the view pins it where it is seen whatever the scroll position.
RoundedSurface {
    id: status

    required property SettingsSheetController controller

    objectName: "settingsActionStatus"
    visible: controller.showsActionStatus
    height: statusRow.implicitHeight + 20
    radius: 16
    antialiasing: true
    color: Qt.rgba(1, 1, 1, 0.94)
    borderWidth: 1
    borderColor: Qt.rgba(AppPalette.danger.r, AppPalette.danger.g, AppPalette.danger.b, 0.35)

    RowLayout {
        id: statusRow
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 10
        spacing: 10

        Text {
            objectName: "settingsActionStatusText"
            Layout.fillWidth: true
            text: status.controller.actionStatusText
            font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
            color: AppPalette.danger
            wrapMode: Text.Wrap
        }
        RoundIconButton {
            objectName: "dismissActionStatusButton"
            symbol: "xmark"
            symbolSize: 10
            diameter: 24
            contentColor: AppPalette.ink
            fillColor: Qt.rgba(0, 0, 0, 0.05)
            strokeColor: Qt.rgba(0, 0, 0, 0.08)
            onClicked: status.controller.dismissActionStatus()
        }
    }
}
