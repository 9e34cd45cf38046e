import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's history panel: where the history is saved, and
// "选择位置", "打开文件夹" and "清空历史" (asked first by the view).
GlassPanel {
    id: section

    required property SettingsSheetController controller
    required property string folderText
    required property bool canOpenFolder
    required property bool canClearHistory

    objectName: "historySection"

    Text {
        text: "历史"
        font: AppFonts.font(13, Font.Bold)
        color: AppPalette.ink
    }
    SettingsPathBox {
        caption: "保存位置"
        path: section.folderText
        pathName: "historyFolderPath"
        maximumLines: 2
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        PrimaryFillButtonStyle {
            objectName: "chooseHistoryFolderButton"
            text: "选择位置"
            onClicked: section.controller.chooseHistoryFolder()
        }
        SoftStrokeButtonStyle {
            objectName: "openHistoryFolderButton"
            text: "打开文件夹"
            enabled: section.canOpenFolder
            opacity: enabled ? 1 : 0.55
            onClicked: section.controller.openHistoryFolder()
        }
        DestructiveFillButtonStyle {
            objectName: "clearHistoryButton"
            text: "清空历史"
            enabled: section.canClearHistory
            opacity: enabled ? 1 : 0.55
            onClicked: section.controller.requestClearHistory()
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Qt.rgba(1, 1, 1, 0.76)
    }
}
