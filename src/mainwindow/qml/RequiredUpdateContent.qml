import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.MainWindow

// The required update: the prompt's title and message, the latest version
// when known, "下载更新" (only with a download address) and "退出应用". A
// refused download address shows here, as nothing beneath can be seen.
ColumnLayout {
    id: content

    required property SetupWindowController controller

    readonly property string latestVersion: AppViewModel.requiredUpdatePrompt.latestVersion
    readonly property string downloadURL: AppViewModel.requiredUpdatePrompt.downloadURL
    readonly property string errorText: controller.requiredUpdateErrorText

    Layout.fillWidth: true
    spacing: 18

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        Text {
            objectName: "requiredUpdateTitle"
            Layout.fillWidth: true
            text: AppViewModel.requiredUpdatePrompt.title
            font: AppFonts.font(24, Font.DemiBold, AppFonts.Rounded)
            color: AppPalette.ink
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "requiredUpdateMessage"
            Layout.fillWidth: true
            text: AppViewModel.requiredUpdatePrompt.message
            font: AppFonts.font(14, Font.Medium, AppFonts.Rounded)
            color: Qt.rgba(0, 0, 0, 0.5)
            wrapMode: Text.Wrap
        }
    }

    Row {
        objectName: "requiredUpdateVersionRow"
        visible: content.latestVersion !== ""
        spacing: 8
        Text {
            text: "最新版本"
            font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
            color: AppPalette.ink
        }
        Text {
            text: content.latestVersion
            font: AppFonts.font(12, Font.Medium, AppFonts.Rounded)
            color: Qt.rgba(0, 0, 0, 0.5)
        }
    }

    Text {
        objectName: "requiredUpdateErrorLine"
        Layout.fillWidth: true
        visible: content.errorText !== ""
        text: visible ? content.errorText : ""
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.danger
        wrapMode: Text.Wrap
    }

    Row {
        spacing: 10
        PrimaryFillButtonStyle {
            objectName: "requiredUpdateDownloadButton"
            text: "下载更新"
            enabled: content.downloadURL.trim() !== ""
            onClicked: content.controller.openRequiredUpdateDownload()
        }
        SoftStrokeButtonStyle {
            objectName: "requiredUpdateQuitButton"
            text: "退出应用"
            onClicked: AppViewModel.quitApplicationForRequiredUpdate()
        }
    }
}
