pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Sheets

// The sheet that offers the materials prepared last time: header, the
// summary of the mode's current prepared session (or why there is none) and
// the three ways out. `dismissRequested` asks the presenter to close it;
// `replaceMaterials` asks it to close this sheet and lead to a fresh upload.
Item {
    id: sheet

    property int mode
    readonly property ReusablePreparationSheetController flow: controller
    // The height its content takes, padding included: the presenter sizes
    // the sheet to it.
    readonly property real naturalHeight: scroller.contentHeight

    signal dismissRequested()
    signal replaceMaterials()

    function closeSheet() {
        controller.dismiss()
    }

    clip: true

    ReusablePreparationSheetController {
        id: controller
        viewModel: AppViewModel
        mode: sheet.mode
        onDismissRequested: sheet.dismissRequested()
        onReplaceMaterialsRequested: sheet.replaceMaterials()
    }

    readonly property color inkFaint: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.58)

    MainBackdropView {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "sheetScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: content
            x: 24
            y: 24
            width: Math.min(540, scroller.width) - 48
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                SheetHeader {
                    title: controller.title
                    titleSize: 24
                    closeButtonName: "reuseCloseButton"
                    onCloseClicked: controller.dismiss()
                }
                Text {
                    Layout.fillWidth: true
                    text: "你可以继续使用上次已经初始化完成的资料，也可以重新上传新的内容。"
                    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                    color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.7)
                    wrapMode: Text.Wrap
                }
            }

            GlassPanel {
                objectName: "reuseSummary"
                visible: controller.hasSession
                padding: 18

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        text: controller.providerText
                        font: AppFonts.font(12, Font.Bold, AppFonts.Rounded)
                        color: AppPalette.ink
                    }
                    Text {
                        text: controller.modelText
                        font: AppFonts.font(11, Font.DemiBold, AppFonts.Rounded)
                        color: sheet.inkFaint
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "reuseCreatedAt"
                        text: controller.createdAtText
                        font: AppFonts.font(11, Font.DemiBold, AppFonts.Rounded)
                        color: sheet.inkFaint
                    }
                }

                Text {
                    objectName: "reuseSourceSummary"
                    Layout.fillWidth: true
                    visible: controller.sourceSummaryText !== ""
                    text: controller.sourceSummaryText
                    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                    color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.86)
                    wrapMode: Text.Wrap
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: controller.fileRows.length > 0
                    spacing: 8

                    Repeater {
                        model: controller.fileRows
                        delegate: MaterialRow {
                            id: fileRow
                            required property preparedFileRow modelData
                            objectName: "reuseFileRow"
                            title: modelData.fileName
                            detail: modelData.characterCountText

                            Text {
                                text: fileRow.modelData.extensionText
                                font: AppFonts.font(10, Font.Bold, AppFonts.Rounded)
                                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.62)
                            }
                        }
                    }
                }

                Text {
                    objectName: "reuseDescriptionNote"
                    Layout.fillWidth: true
                    visible: controller.showsDescriptionNote
                    text: "这次资料还包含项目补充描述。"
                    font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
                    color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.7)
                    wrapMode: Text.Wrap
                }
            }

            Text {
                objectName: "noReusableMaterialsText"
                Layout.fillWidth: true
                visible: !controller.hasSession
                text: "当前没有可复用的历史资料。"
                font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.86)
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                SoftStrokeButtonStyle {
                    objectName: "reuseCancelButton"
                    text: "取消"
                    onClicked: controller.dismiss()
                }
                Item {
                    Layout.fillWidth: true
                }
                SoftStrokeButtonStyle {
                    objectName: "replaceMaterialsButton"
                    text: "重新上传"
                    onClicked: controller.replace()
                }
                PrimaryFillButtonStyle {
                    objectName: "reuseMaterialsButton"
                    text: "继续使用这些资料"
                    onClicked: controller.reuse()
                }
            }
        }
    }
}
