import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Design

// The main window's two alerts, one at a time: the authentication alert
// first, the optional-update prompt once no authentication alert is shown.
// Their buttons call back into the view model, which clears the value. Each
// is built when it first shows.
Item {
    id: alerts

    required property Window window

    // An alert raised before the window shows waits for it.
    readonly property bool windowShown: window.visible
    readonly property bool showsAuthAlert: windowShown && AppViewModel.showsAuthAlert
    readonly property bool showsUpdatePrompt: windowShown && AppViewModel.showsOptionalUpdatePrompt
                                              && !AppViewModel.showsAuthAlert

    FirstUseLoader {
        wanted: alerts.showsAuthAlert
        sourceComponent: AlertWindow {
            objectName: "authAlert"
            parentWindow: alerts.window
            open: alerts.showsAuthAlert
            title: AppViewModel.authAlert.title
            message: AppViewModel.authAlert.message
            buttons: AppViewModel.authAlert.allowsRetry
                     ? [{ text: "重试", role: Alerts.ButtonRole.default_ }, { text: "稍后", role: Alerts.ButtonRole.cancel }]
                     : [{ text: "知道了", role: Alerts.ButtonRole.default_ }]
            onTriggered: (index, role) => {
                if (buttons.length === 2 && role === Alerts.ButtonRole.default_)
                    AppViewModel.retryRemoteServerConnectionFromAlert()
                else
                    AppViewModel.dismissAuthAlert()
            }
        }
    }

    FirstUseLoader {
        wanted: alerts.showsUpdatePrompt
        sourceComponent: AlertWindow {
            objectName: "optionalUpdateAlert"
            parentWindow: alerts.window
            open: alerts.showsUpdatePrompt
            title: AppViewModel.optionalUpdatePrompt.title
            message: AppViewModel.optionalUpdatePrompt.message
            buttons: [{ text: "立即更新", role: Alerts.ButtonRole.default_ }, { text: "稍后", role: Alerts.ButtonRole.cancel }]
            onTriggered: (index, role) => {
                if (role === Alerts.ButtonRole.default_)
                    AppViewModel.openOptionalUpdateDownload()
                else
                    AppViewModel.dismissOptionalUpdatePrompt()
            }
        }
    }
}
