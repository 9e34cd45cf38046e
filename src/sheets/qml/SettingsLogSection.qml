import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's runtime-log panel: the log's path and size, and
// "打开日志位置", "导出日志副本" and "清空日志".
GlassPanel {
    id: section

    required property SettingsSheetController controller
    required property string logPath

    objectName: "logSection"

    Text {
        text: "日志"
        font: AppFonts.font(13, Font.Bold)
        color: AppPalette.ink
    }
    SettingsPathBox {
        caption: "日志文件"
        path: section.logPath
        pathName: "runtimeLogPath"
        maximumLines: 3
    }
    SettingsValueRow {
        caption: "当前大小"
        value: section.controller.runtimeLogSizeText
        valueName: "runtimeLogSize"
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        SoftStrokeButtonStyle {
            objectName: "revealLogButton"
            text: "打开日志位置"
            onClicked: section.controller.revealRuntimeLog()
        }
        SoftStrokeButtonStyle {
            objectName: "exportLogButton"
            text: "导出日志副本"
            onClicked: section.controller.exportRuntimeLog()
        }
        PrimaryFillButtonStyle {
            objectName: "clearLogButton"
            text: "清空日志"
            onClicked: section.controller.clearRuntimeLog()
        }
    }
}
