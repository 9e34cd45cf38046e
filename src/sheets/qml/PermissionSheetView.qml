pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Sheets

// The permission sheet: a card (header, summary, one row per required
// permission, the language-pack and speech-model rows when they matter, the
// footer). The header and the footer always show; what lies between them
// scrolls when the card would be taller than the space the window gives it.
// What it shows and what its buttons do is decided by its controller.
Item {
    id: sheet

    readonly property PermissionSheetController flow: controller
    readonly property color ink: AppPalette.ink

    PermissionSheetController {
        id: controller
        viewModel: AppViewModel
    }

    // The card: the header at its top, the footer at its bottom and, between
    // them, the summary and the rows, which scroll (with a bar) once the card
    // would be taller than the space the window gives it.
    Item {
        id: card
        objectName: "permissionCard"

        readonly property real naturalHeight: 18 + header.height + 12 + rows.implicitHeight + 14 + footer.height + 18

        x: Math.round((sheet.width - width) / 2)
        y: 8
        width: Math.min(sheet.width - 20, 408)
        // Below the card, room for its shadow.
        height: Math.max(0, Math.min(naturalHeight, sheet.height - y - 12))

        SurfaceShadow {
            target: cardSurface
            offsetY: 20
            blurRadius: 34
            color: Qt.rgba(0, 0, 0, 0.18)
        }

        RoundedSurface {
            id: cardSurface
            anchors.fill: parent
            radius: 32
            color: Qt.rgba(0.86, 0.89, 0.95, 1)
            borderWidth: 1
            borderColor: Qt.rgba(1, 1, 1, 0.84)
            antialiasing: true
        }

        RowLayout {
            id: header
            x: 18
            y: 18
            width: card.width - 36
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4

                Text {
                    objectName: "permissionTitle"
                    Layout.fillWidth: true
                    text: controller.title
                    font: AppFonts.font(22, Font.Bold, AppFonts.Rounded)
                    color: sheet.ink
                }
                Text {
                    objectName: "permissionSubtitle"
                    Layout.fillWidth: true
                    // Between words, in lines of about one length.
                    text: TextLines.balanced(controller.subtitle, font, width)
                    font: AppFonts.font(12, Font.Medium)
                    color: Qt.rgba(sheet.ink.r, sheet.ink.g, sheet.ink.b, 0.62)
                    wrapMode: Text.Wrap
                }
            }

            CloseButton {
                objectName: "permissionCloseButton"
                Layout.alignment: Qt.AlignTop
                fillColor: "white"
                strokeColor: Qt.rgba(1, 1, 1, 0.98)
                onClicked: controller.close()
            }
        }

        Flickable {
            id: scroller
            objectName: "permissionScroller"
            x: 18
            y: header.y + header.height + 12
            width: card.width - 36
            height: Math.max(0, footer.y - 14 - y)
            clip: true
            contentWidth: width
            contentHeight: rows.implicitHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

            // Where the rows do not all fit (a small screen at a large
            // scale), the first row that installs what is missing (the
            // language pack, the speech model) shows at the top, else the
            // first that asks for a grant; what lies above it is a scroll
            // away. Until the user scrolls.
            property bool userScrolled: false
            function showFirstAction() {
                if (userScrolled || !interactive)
                    return
                let first = null
                for (let i = 0; i < rows.children.length; ++i) {
                    const row = rows.children[i] as PermissionRow
                    if (!row || !row.visible || row.action === PermissionRow.Action.None)
                        continue
                    if (!first || (first.action === PermissionRow.Action.Grant && row.action === PermissionRow.Action.Install))
                        first = row
                }
                if (first)
                    contentY = Math.min(first.y, contentHeight - height)
            }
            onMovementStarted: userScrolled = true
            onHeightChanged: Qt.callLater(showFirstAction)
            onContentHeightChanged: Qt.callLater(showFirstAction)
            // Shown all the time it scrolls: the footer below stays put.
            T.ScrollBar.vertical: StyledScrollBar {
                objectName: "permissionScrollBar"
                parent: card
                x: scroller.x + scroller.width + 2
                y: scroller.y
                height: scroller.height
                policy: scroller.interactive ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: rows
                width: scroller.width
                spacing: 12

                SolidPanel {
                    objectName: "permissionSummary"
                    padding: 16
                    fillColor: Qt.rgba(0.92, 0.94, 0.98, 1)

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10

                        Text {
                            objectName: "permissionSummaryTitle"
                            text: controller.summaryTitle
                            font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
                            color: sheet.ink
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        StatusPill {
                            objectName: "permissionSummaryPill"
                            title: controller.summaryPillTitle
                            pillColor: controller.summaryPillColor
                        }
                    }

                    RowLayout {
                        visible: !controller.isPostLoginSetupFlow
                        spacing: 8

                        Text {
                            text: "引擎"
                            font: AppFonts.font(11, Font.DemiBold)
                            color: Qt.rgba(sheet.ink.r, sheet.ink.g, sheet.ink.b, 0.56)
                        }
                        Text {
                            objectName: "permissionEngine"
                            text: controller.engineText
                            font: AppFonts.font(12, Font.DemiBold)
                            color: Qt.rgba(sheet.ink.r, sheet.ink.g, sheet.ink.b, 0.8)
                        }
                    }

                    Text {
                        objectName: "permissionStatus"
                        Layout.fillWidth: true
                        text: controller.statusText
                        font: AppFonts.font(13, Font.DemiBold)
                        color: Qt.rgba(sheet.ink.r, sheet.ink.g, sheet.ink.b, 0.78)
                        wrapMode: Text.Wrap
                    }

                    Text {
                        objectName: "permissionRestartHint"
                        Layout.fillWidth: true
                        visible: controller.needsRestartHint
                        text: "系统内录刚授权完通常不会立刻刷新，重新打开应用后状态才会更新。"
                        font: AppFonts.font(11, Font.DemiBold)
                        color: AppPalette.glow
                        wrapMode: Text.Wrap
                    }

                    Text {
                        objectName: "permissionError"
                        Layout.fillWidth: true
                        visible: controller.errorText !== ""
                        text: controller.errorText
                        font: AppFonts.font(12, Font.DemiBold)
                        color: AppPalette.danger
                        wrapMode: Text.Wrap
                    }
                }

                // The model updates a row in place, so a press is never lost
                // to an unrelated update.
                Repeater {
                    model: controller.permissionRows

                    PermissionRow {
                        required property int kind
                        required property string name

                        namePrefix: name + "Row"
                        onGrantClicked: controller.requestPermission(kind)
                        onSettingsClicked: controller.openSettings(kind)
                    }
                }

                PermissionRow {
                    visible: controller.showsTranslationRow
                    title: controller.translationRow.title
                    detail: controller.translationRow.detail
                    trailing: controller.translationRow.trailing
                    pillTitle: controller.translationRow.pillTitle
                    pillColor: controller.translationRow.pillColor
                    namePrefix: "translationRow"
                    actionTitle: "下载语言包"
                    onActionClicked: controller.prepareTranslationAssets()
                }

                PermissionRow {
                    visible: controller.showsSpeechAssetRow
                    title: controller.speechAssetRow.title
                    detail: controller.speechAssetRow.detail
                    trailing: controller.speechAssetRow.trailing
                    pillTitle: controller.speechAssetRow.pillTitle
                    pillColor: controller.speechAssetRow.pillColor
                    namePrefix: "speechAssetRow"
                    actionTitle: "下载资产"
                    onActionClicked: controller.installSpeechAssets()
                }
            }
        }

        // Where the scrolling rows end above the footer.
        Rectangle {
            x: 18
            y: scroller.y + scroller.height + 6
            width: card.width - 36
            height: 1
            visible: scroller.interactive
            color: Qt.rgba(1, 1, 1, 0.7)
        }

        RowLayout {
            id: footer
            objectName: "permissionFooter"
            x: 18
            y: card.height - 18 - height
            width: card.width - 36
            spacing: 10

            SoftStrokeButtonStyle {
                objectName: "permissionSecondaryButton"
                text: controller.secondaryFooterTitle
                onClicked: controller.pressSecondary()
            }
            Item {
                Layout.fillWidth: true
            }
            PrimaryFillButtonStyle {
                objectName: "permissionPrimaryButton"
                text: controller.primaryFooterTitle
                onClicked: controller.pressPrimary()
            }
        }
    }
}
