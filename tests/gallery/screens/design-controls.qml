import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// The shared controls side by side, at rest or held down.
Item {
    id: root
    property string galleryState: "rest"
    width: 620
    height: 720

    MainBackdropView { anchors.fill: parent }

    ColumnLayout {
        x: 24; y: 24
        width: parent.width - 48
        spacing: 16

        GlassPanel {
            Text { text: "按钮样式"; font: AppFonts.font(15, Font.Bold, AppFonts.Rounded); color: AppPalette.ink }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                PrimaryFillButtonStyle { objectName: "primaryFill"; text: "开始辅助" }
                SoftStrokeButtonStyle { text: "退出应用" }
                CompactSoftStrokeButtonStyle { text: "重新检测" }
                MiniSoftStrokeButtonStyle { text: "刷新验证" }
                DestructiveFillButtonStyle { text: "清空历史" }
            }
            RowLayout {
                spacing: 16
                OutlinedCheckboxToggleStyle { text: "记住密码"; checked: true; font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded); labelColor: AppPalette.ink }
                OutlinedCheckboxToggleStyle { text: "自动登录"; font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded); labelColor: AppPalette.ink }
            }
        }

        SolidPanel {
            Text { text: "会话与图标按钮"; font: AppFonts.font(15, Font.Bold, AppFonts.Rounded); color: AppPalette.ink }
            RowLayout {
                spacing: 10
                CapsuleActionButton { objectName: "sessionPrimary"; text: "暂停"; fillColor: AppPalette.accent }
                CapsuleActionButton { text: "继续"; fillColor: AppPalette.success }
                CapsuleActionButton { text: "结束"; fillColor: Qt.rgba(0.92, 0.93, 0.95, 1); foregroundColor: "black"; strokeColor: Qt.rgba(0, 0, 0, 0.10) }
                SessionDurationText { text: "05:42" }
                SmallBusyIndicator {}
            }
            RowLayout {
                spacing: 10
                RoundIconButton { symbol: "pin.fill" }
                RoundIconButton { symbol: "textformat.size" }
                RoundIconButton { symbol: "eye.slash.fill" }
                RoundIconButton { symbol: "paintpalette.fill" }
                RoundIconButton { text: "Aa" }
                CloseButton {}
                CloseButton { fillColor: "white"; strokeColor: Qt.rgba(1, 1, 1, 0.98) }
            }
            RowLayout {
                spacing: 10
                CapsuleChip { text: "系统内录" }
                CapsuleChip { text: "麦克风"; expanded: true }
                CapsuleChip {
                    width: 108; text: "英语（美国）"; expanded: true
                    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded); textColor: AppPalette.ink
                    chevronSize: 9; chevronColor: Qt.rgba(0, 0, 0, 0.42); spacing: 8; topPadding: 9; bottomPadding: 9
                    radius: 22; fillColor: Qt.rgba(1, 1, 1, 0.82); strokeColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.52)
                }
            }
        }

        GlassPanel {
            Text { text: "输入与文本"; font: AppFonts.font(15, Font.Bold, AppFonts.Rounded); color: AppPalette.ink }
            InputSurface {
                Layout.fillWidth: true
                implicitHeight: 52
                Row {
                    x: 16; anchors.verticalCenter: parent.verticalCenter; spacing: 10
                    SymbolIcon { name: "envelope"; size: 17; weight: Font.Medium; color: Qt.rgba(0, 0, 0, 0.36) }
                    Text { text: "student@example.com"; font: AppFonts.font(15, Font.Medium, AppFonts.Rounded); color: AppPalette.ink }
                }
            }
            SelectableText {
                Layout.fillWidth: true
                text: "可选择的只读文本：老师刚才问，这个实验的对照组是怎么设置的？ The control group received no treatment."
                font: AppFonts.font(14, Font.Medium, AppFonts.Rounded)
            }
        }
    }
}
