import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.MainWindow

// The security-check dialog: the backend's widget page with the check's
// status line and "刷新验证", or, without a widget address, the loading failure.
ColumnLayout {
    id: content

    required property SetupWindowController controller

    readonly property url widgetURL: AppViewModel.loginTurnstileWidgetURL
    readonly property bool hasWidget: String(widgetURL) !== ""

    Layout.fillWidth: true
    spacing: 18

    DialogHeader {
        title: "安全验证"
        subtitle: "完成一次验证后，当前设备后续登录不再重复验证。"
        closeName: "loginTurnstileCloseButton"
        onClosePressed: content.controller.closeLoginTurnstileDialog()
    }

    Text {
        objectName: "loginTurnstileUnavailable"
        Layout.fillWidth: true
        visible: !content.hasWidget
        text: "安全验证加载失败，请检查服务端配置"
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.danger
        wrapMode: Text.Wrap
    }

    TurnstileWidgetView {
        objectName: "loginTurnstileWidget"
        visible: content.hasWidget
        Layout.fillWidth: true
        Layout.preferredHeight: 76
        Layout.topMargin: 2
        url: content.widgetURL
        reloadToken: content.controller.loginTurnstileReloadToken
        onEvent: widgetEvent => content.controller.handleLoginTurnstileWidgetEvent(widgetEvent)
    }

    RowLayout {
        visible: content.hasWidget
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "loginTurnstileDialogStatus"
            Layout.fillWidth: true
            text: content.controller.loginTurnstileDialogStatusText
            font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
            color: content.controller.loginTurnstileStatusColor
            wrapMode: Text.Wrap
        }
        CompactSoftStrokeButtonStyle {
            objectName: "loginTurnstileRefreshButton"
            text: "刷新验证"
            onClicked: content.controller.reloadLoginTurnstileWidget()
        }
    }
}
