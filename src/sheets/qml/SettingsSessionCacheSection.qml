import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's session-cache panel: how many prepared sessions are
// stored, and the three ways to clear them.
GlassPanel {
    id: section

    required property SettingsSheetController controller
    required property int count
    required property bool hasInterviewSession
    required property bool hasDefenceSession

    objectName: "sessionCacheSection"

    Text {
        text: "会话缓存"
        font: AppFonts.font(13, Font.Bold)
        color: AppPalette.ink
    }
    SettingsValueRow {
        caption: "当前缓存数量"
        value: String(section.count)
        valueName: "preparedSessionCount"
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        SessionCacheActionButton {
            objectName: "clearInterviewCacheButton"
            text: "清除当前面试缓存"
            enabled: section.hasInterviewSession
            onClicked: section.controller.clearCurrentInterviewCache()
        }
        SessionCacheActionButton {
            objectName: "clearPreCacheButton"
            text: "清除当前答辩缓存"
            enabled: section.hasDefenceSession
            onClicked: section.controller.clearCurrentPreCache()
        }
        SessionCacheActionButton {
            objectName: "clearAllCachesButton"
            text: "清除全部会话缓存"
            isPrimary: true
            enabled: section.count > 0
            onClicked: section.controller.clearAllCaches()
        }
    }
}
