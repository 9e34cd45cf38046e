import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's content: one scrolling column over the backdrop
// (header, account while signed in, model, history, session cache,
// feedback, runtime log, footer), the window's line for its actions'
// failures pinned at the bottom, and its two questions (clearing the
// history, ending a running session before signing out). The controller
// is the application's (`QuillorbitApp.settingsSheet`); `shown` follows the
// window, and the controller's `dismissRequested` asks it to close.
Item {
    id: sheet

    required property SettingsSheetController controller
    property bool shown: true
    // The window's title bar over the top of the view: the column scrolls
    // below it, never under the window buttons.
    property real titleBarHeight: 0

    clip: true

    Binding {
        target: sheet.controller
        property: "shown"
        value: sheet.shown
    }

    MainBackdropView {
        anchors.fill: parent
    }

    // Presses on bare background reach the window's drag layer beneath:
    // the column scrolls by wheel and scroll bar only.
    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        anchors.topMargin: sheet.titleBarHeight
        clip: true
        interactive: false
        contentWidth: width
        contentHeight: column.y + column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds

        function scrollBy(delta) {
            contentY = Math.max(0, Math.min(contentHeight - height, contentY - delta))
        }

        WheelHandler {
            target: null
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: event => {
                if (scroller.contentHeight <= scroller.height)
                    return
                scroller.scrollBy(event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 2)
            }
        }
        T.ScrollBar.vertical: StyledScrollBar {
            policy: scroller.contentHeight > scroller.height ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            readonly property real columnWidth: Math.min(620, scroller.width)
            x: (scroller.width - columnWidth) / 2 + 24
            y: Math.max(0, 24 - sheet.titleBarHeight)
            width: columnWidth - 48
            spacing: 16

            // --- Header ---
            RowLayout {
                Layout.fillWidth: true

                Text {
                    Layout.alignment: Qt.AlignTop
                    text: "设置"
                    font: AppFonts.font(26, Font.DemiBold, AppFonts.Rounded)
                    color: AppPalette.ink
                }
                Item {
                    Layout.fillWidth: true
                }
                CloseButton {
                    objectName: "settingsCloseButton"
                    Layout.alignment: Qt.AlignTop
                    onClicked: sheet.controller.done()
                }
            }

            SettingsAccountSection {
                visible: AppViewModel.isSignedIn === true
                email: AppViewModel.preferences.email ?? ""
            }

            SettingsModelSection {
                controller: sheet.controller
                shown: sheet.shown
                providerName: AppViewModel.currentProviderDisplayName
            }

            SettingsHistorySection {
                controller: sheet.controller
                folderText: AppViewModel.historySaveFolderDisplayText
                canOpenFolder: AppViewModel.hasHistorySaveFolderConfigured
                canClearHistory: AppViewModel.canClearSavedHistory
            }

            SettingsSessionCacheSection {
                controller: sheet.controller
                count: AppViewModel.preparedSessionCount
                hasInterviewSession: AppViewModel.hasActiveInterviewPreparedSession
                hasDefenceSession: AppViewModel.hasActivePrePreparedSession
            }

            SettingsFeedbackSection {
                controller: sheet.controller
            }

            SettingsLogSection {
                controller: sheet.controller
                logPath: AppViewModel.runtimeLogPathDisplayText
            }

            SettingsFooter {
                Layout.fillWidth: true
                controller: sheet.controller
            }
        }
    }

    // Pinned to the bottom edge, whatever the scroll position.
    SettingsActionStatus {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(560, sheet.width - 32)
        controller: sheet.controller
    }

    AlertWindow {
        objectName: "clearHistoryConfirmation"
        parentWindow: sheet.Window.window
        open: sheet.shown && sheet.controller.showsClearHistoryConfirmation
        title: "确定清空历史？"
        message: "这会删除当前历史文件夹中的 Quillorbit 导出记录，以及应用内最近历史。"
        buttons: [{ text: "清空历史", role: Alerts.ButtonRole.destructive }, { text: "取消", role: Alerts.ButtonRole.cancel }]
        onTriggered: (index, role) => sheet.controller.answerClearHistory(role)
    }

    // Signing out ends a running session: its transcript is kept or dropped
    // as at every end of a session.
    SessionEndAlert {
        objectName: "signOutSessionPrompt"
        parentWindow: sheet.Window.window
        note: sheet.controller.signOutSessionNote
        open: sheet.shown && sheet.controller.showsSignOutSessionPrompt
        onTriggered: (index, role) => sheet.controller.answerSignOutSessionPrompt(role)
    }
}
