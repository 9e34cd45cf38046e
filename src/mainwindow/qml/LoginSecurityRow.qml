import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.MainWindow

// The sign-in form's "安全验证" row: the check's state as a chip and the
// button that starts, repeats or re-checks it (dimmed while unavailable).
Item {
    id: row

    required property SetupWindowController controller

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 22

    FieldBackground {
        anchors.fill: parent
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        spacing: 12

        Text {
            text: "安全验证"
            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
            color: AppPalette.ink
        }
        Item { Layout.fillWidth: true }
        RoundedSurface {
            objectName: "loginTurnstileChip"
            readonly property string text: chipText.text
            implicitWidth: chipText.implicitWidth + 16
            implicitHeight: chipText.implicitHeight + 8
            radius: height / 2
            color: row.controller.loginTurnstileStatusBackground
            Text {
                id: chipText
                anchors.centerIn: parent
                text: row.controller.loginTurnstileRowStatusText
                font: AppFonts.font(11, Font.Bold, AppFonts.Rounded)
                color: row.controller.loginTurnstileStatusColor
                maximumLineCount: 1
            }
        }
        MiniSoftStrokeButtonStyle {
            objectName: "loginTurnstileActionButton"
            text: row.controller.loginTurnstileActionTitle
            enabled: row.controller.isLoginTurnstileActionEnabled
            opacity: enabled ? 1 : 0.62
            focusPolicy: Qt.NoFocus
            onClicked: row.controller.openLoginTurnstileDialog()
        }
    }
}
