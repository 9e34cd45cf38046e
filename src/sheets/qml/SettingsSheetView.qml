import QtQuick
import QtQuick.Controls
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
    readonly property color secondaryInk: Qt.rgba(0, 0, 0, 0.5)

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
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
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

            // --- Account ---
            GlassPanel {
                objectName: "accountSection"
                visible: AppViewModel.isSignedIn === true

                Text {
                    text: "账号"
                    font: AppFonts.font(13, Font.Bold)
                    color: AppPalette.ink
                }
                SelectableLine {
                    objectName: "accountEmail"
                    Layout.fillWidth: true
                    text: "账号：" + (AppViewModel.preferences.email ?? "")
                    font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
                    color: AppPalette.ink
                }
            }

            // --- Model ---
            GlassPanel {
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
                        text: "DeepSeek"
                        expanded: sheet.controller.showsModelDropdown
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
                        fillColor: Qt.rgba(1, 1, 1, sheet.controller.showsModelDropdown ? 0.74 : 0.58)
                        strokeColor: sheet.controller.showsModelDropdown
                                     ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.55)
                                     : Qt.rgba(1, 1, 1, 0.76)
                        onClicked: sheet.controller.toggleModelDropdown()
                    }
                }

                PopoverWindow {
                    objectName: "modelDropdown"
                    anchorItem: providerSelector
                    open: sheet.controller.showsModelDropdown && sheet.shown
                    onDismissed: sheet.controller.showsModelDropdown = false

                    DropdownCard {
                        shadowOpacity: 0.1

                        DropdownRow {
                            objectName: "deepSeekRow"
                            width: 260
                            title: "DeepSeek"
                            selected: true
                            font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
                            onActivated: sheet.controller.chooseProvider()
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
                                    color: sheet.secondaryInk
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

            // --- History ---
            GlassPanel {
                objectName: "historySection"

                Text {
                    text: "历史"
                    font: AppFonts.font(13, Font.Bold)
                    color: AppPalette.ink
                }
                SettingsPathBox {
                    caption: "保存位置"
                    path: AppViewModel.historySaveFolderDisplayText
                    pathName: "historyFolderPath"
                    maximumLines: 2
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    PrimaryFillButtonStyle {
                        objectName: "chooseHistoryFolderButton"
                        text: "选择位置"
                        onClicked: sheet.controller.chooseHistoryFolder()
                    }
                    SoftStrokeButtonStyle {
                        objectName: "openHistoryFolderButton"
                        text: "打开文件夹"
                        enabled: AppViewModel.hasHistorySaveFolderConfigured
                        opacity: enabled ? 1 : 0.55
                        onClicked: sheet.controller.openHistoryFolder()
                    }
                    DestructiveFillButtonStyle {
                        objectName: "clearHistoryButton"
                        text: "清空历史"
                        enabled: AppViewModel.canClearSavedHistory
                        opacity: enabled ? 1 : 0.55
                        onClicked: sheet.controller.requestClearHistory()
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Qt.rgba(1, 1, 1, 0.76)
                }
            }

            // --- Session cache ---
            GlassPanel {
                objectName: "sessionCacheSection"

                Text {
                    text: "会话缓存"
                    font: AppFonts.font(13, Font.Bold)
                    color: AppPalette.ink
                }
                SettingsValueRow {
                    caption: "当前缓存数量"
                    value: String(AppViewModel.preparedSessionCount)
                    valueName: "preparedSessionCount"
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    SessionCacheActionButton {
                        objectName: "clearInterviewCacheButton"
                        text: "清除当前面试缓存"
                        enabled: AppViewModel.hasActiveInterviewPreparedSession
                        onClicked: sheet.controller.clearCurrentInterviewCache()
                    }
                    SessionCacheActionButton {
                        objectName: "clearPreCacheButton"
                        text: "清除当前答辩缓存"
                        enabled: AppViewModel.hasActivePrePreparedSession
                        onClicked: sheet.controller.clearCurrentPreCache()
                    }
                    SessionCacheActionButton {
                        objectName: "clearAllCachesButton"
                        text: "清除全部会话缓存"
                        isPrimary: true
                        enabled: AppViewModel.preparedSessionCount > 0
                        onClicked: sheet.controller.clearAllCaches()
                    }
                }
            }

            // --- Feedback ---
            SettingsFeedbackSection {
                controller: sheet.controller
            }

            // --- Runtime log ---
            GlassPanel {
                objectName: "logSection"

                Text {
                    text: "日志"
                    font: AppFonts.font(13, Font.Bold)
                    color: AppPalette.ink
                }
                SettingsPathBox {
                    caption: "日志文件"
                    path: AppViewModel.runtimeLogPathDisplayText
                    pathName: "runtimeLogPath"
                    maximumLines: 3
                }
                SettingsValueRow {
                    caption: "当前大小"
                    value: sheet.controller.runtimeLogSizeText
                    valueName: "runtimeLogSize"
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    SoftStrokeButtonStyle {
                        objectName: "revealLogButton"
                        text: "打开日志位置"
                        onClicked: sheet.controller.revealRuntimeLog()
                    }
                    SoftStrokeButtonStyle {
                        objectName: "exportLogButton"
                        text: "导出日志副本"
                        onClicked: sheet.controller.exportRuntimeLog()
                    }
                    PrimaryFillButtonStyle {
                        objectName: "clearLogButton"
                        text: "清空日志"
                        onClicked: sheet.controller.clearRuntimeLog()
                    }
                }
            }

            // --- Footer ---
            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                SelectableText {
                    objectName: "appVersionText"
                    wrapMode: TextEdit.NoWrap
                    text: sheet.controller.appVersionDisplayText
                    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                    color: AppPalette.ink
                }
                Item {
                    Layout.fillWidth: true
                }
                SoftStrokeButtonStyle {
                    objectName: "signOutButton"
                    text: "退出登录"
                    onClicked: sheet.controller.signOut()
                }
                PrimaryFillButtonStyle {
                    objectName: "settingsDoneButton"
                    text: "完成"
                    onClicked: sheet.controller.done()
                }
            }
        }
    }

    // The window's own line for what its buttons did wrong, where it is
    // seen whatever the scroll position.
    Rectangle {
        objectName: "settingsActionStatus"
        visible: sheet.controller.actionStatusText !== undefined
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(560, sheet.width - 32)
        height: statusRow.implicitHeight + 20
        radius: 16
        antialiasing: true
        color: Qt.rgba(1, 1, 1, 0.94)
        border.width: 1
        border.color: Qt.rgba(AppPalette.danger.r, AppPalette.danger.g, AppPalette.danger.b, 0.35)

        RowLayout {
            id: statusRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 10
            spacing: 10

            Text {
                objectName: "settingsActionStatusText"
                Layout.fillWidth: true
                text: sheet.controller.actionStatusText ?? ""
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
                onClicked: sheet.controller.dismissActionStatus()
            }
        }
    }

    AlertWindow {
        objectName: "clearHistoryConfirmation"
        parentWindow: sheet.Window.window
        open: sheet.shown && sheet.controller.showsClearHistoryConfirmation
        title: "确定清空历史？"
        message: "这会删除当前历史文件夹中的 Quillorbit 导出记录，以及应用内最近历史。"
        buttons: [{ text: "清空历史", role: "destructive" }, { text: "取消", role: "cancel" }]
        onTriggered: (index, role) => sheet.controller.answerClearHistory(role)
    }

    // Signing out ends a running session: its transcript is kept or dropped
    // as at every end of a session.
    SessionEndAlert {
        objectName: "signOutSessionPrompt"
        parentWindow: sheet.Window.window
        open: sheet.shown && sheet.controller.showsSignOutSessionPrompt
        onTriggered: (index, role) => sheet.controller.answerSignOutSessionPrompt(role)
    }
}
