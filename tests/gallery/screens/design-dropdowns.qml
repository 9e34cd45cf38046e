import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// A 128-point bar whose dropdowns hang past it: the language list of the
// drama bar and the audio-source list of the lecture footer.
Item {
    id: root
    property string galleryState: "language-list-open"
    property bool showsSource: false
    property bool showsAudio: false
    width: 640
    height: 128

    Rectangle { anchors.fill: parent; color: Qt.rgba(0.15, 0.16, 0.2, 1) }

    Row {
        x: 24; y: 24; spacing: 16
        CapsuleChip {
            id: sourceChip
            objectName: "sourceChip"
            width: 94; text: "自动识别"; expanded: root.showsSource
            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded); textColor: AppPalette.ink
            chevronSize: 9; chevronColor: Qt.rgba(0, 0, 0, 0.42); spacing: 8; topPadding: 9; bottomPadding: 9; radius: 22
            fillColor: expanded ? Qt.rgba(1, 1, 1, 0.82) : Qt.rgba(1, 1, 1, 0.66)
            strokeColor: expanded ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.52) : Qt.rgba(1, 1, 1, 0.72)
            onClicked: { root.showsAudio = false; root.showsSource = !root.showsSource }
        }
        CapsuleChip {
            id: audioChip
            objectName: "audioChip"
            text: "系统内录"; expanded: root.showsAudio
            onClicked: { root.showsSource = false; root.showsAudio = !root.showsAudio }
        }
    }

    PopoverWindow {
        id: sourcePopover
        objectName: "sourcePopover"
        anchorItem: sourceChip
        open: root.showsSource
        onDismissed: root.showsSource = false
        DropdownCard {
            fixedWidth: 300; fixedHeight: 340
            DropdownRow { title: "自动识别"; selected: true; onActivated: sourcePopover.choose(0) }
            DropdownDivider { width: 284 }
            Repeater {
                model: ["中文（普通话）", "英语（美国）", "英语（英国）", "日语", "韩语", "法语", "西班牙语", "德语"]
                DropdownRow { required property string modelData; title: modelData }
            }
        }
    }

    PopoverWindow {
        id: audioPopover
        objectName: "audioPopover"
        anchorItem: audioChip
        open: root.showsAudio
        onDismissed: root.showsAudio = false
        DropdownCard {
            shadowOpacity: 0.1
            Repeater {
                model: ["系统内录", "麦克风"]
                DropdownRow {
                    required property string modelData
                    required property int index
                    implicitWidth: 190
                    title: modelData
                    selected: index === 0
                    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                    textColor: "black"
                    horizontalPadding: 12; verticalPadding: 9; radius: 12
                }
            }
        }
    }
}
