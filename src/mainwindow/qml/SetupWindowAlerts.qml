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

    readonly property var authAlert: AppViewModel.authAlert
    readonly property var updatePrompt: AppViewModel.optionalUpdatePrompt
    // An alert raised before the window shows waits for it.
    readonly property bool windowShown: window.visible
    readonly property bool showsAuthAlert: windowShown && authAlert !== undefined
    readonly property bool showsUpdatePrompt: windowShown && updatePrompt !== undefined && authAlert === undefined

    FirstUseLoader {
        wanted: alerts.showsAuthAlert
        sourceComponent: AlertWindow {
            objectName: "authAlert"
            parentWindow: alerts.window
            open: alerts.showsAuthAlert
            title: alerts.authAlert !== undefined ? alerts.authAlert.title : ""
            message: alerts.authAlert !== undefined ? alerts.authAlert.message : ""
            buttons: alerts.authAlert !== undefined && alerts.authAlert.allowsRetry
                     ? [{ text: "重试", role: "default" }, { text: "稍后", role: "cancel" }]
                     : [{ text: "知道了", role: "default" }]
            onTriggered: (index, role) => {
                if (buttons.length === 2 && role === "default")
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
            title: alerts.updatePrompt !== undefined ? alerts.updatePrompt.title : ""
            message: alerts.updatePrompt !== undefined ? alerts.updatePrompt.message : ""
            buttons: [{ text: "立即更新", role: "default" }, { text: "稍后", role: "cancel" }]
            onTriggered: (index, role) => {
                if (role === "default")
                    AppViewModel.openOptionalUpdateDownload()
                else
                    AppViewModel.dismissOptionalUpdatePrompt()
            }
        }
    }
}
