import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Sheets

// The upload sheet of the defence ("pre") and interview modes: header,
// documents, the defence's project description and the inline message over
// the footer, which always shows, with the missing-files and upload-notice
// dialogs over them. Its state and flows are `flow`'s; `dismissRequested`
// asks the presenter to close it, and every other way of closing goes
// through closeSheet().
Item {
    id: sheet

    property int mode
    readonly property bool isPre: flow.mode === Modes.AppMode.pre
    readonly property bool isInterview: flow.mode === Modes.AppMode.interview
    readonly property ModePreparationSheetController flow: controller

    signal dismissRequested()

    readonly property real columnWidth: Math.min(540, width) - 48
    // While the content and the footer under it fit inside the 24-point
    // margins, the footer follows the content (the interview's block sits
    // centred); once they do not, the footer keeps to the bottom edge and
    // only the content above it scrolls.
    readonly property real blockHeight: content.implicitHeight + 16 + footer.implicitHeight
    readonly property bool fits: blockHeight + 48 <= height
    readonly property real blockTop: fits && isInterview ? Math.round((height - blockHeight) / 2) : 24
    readonly property real footerTop: fits ? blockTop + content.implicitHeight + 16 : height - 24 - footer.implicitHeight

    function closeSheet() {
        controller.closeSheet()
    }

    clip: true

    ModePreparationSheetController {
        id: controller
        viewModel: AppViewModel
        mode: sheet.mode
        onDismissRequested: sheet.dismissRequested()
    }

    MainBackdropView {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "sheetScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: sheet.footerTop - 8
        clip: true
        contentWidth: width
        contentHeight: sheet.blockTop + content.implicitHeight + 8
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        // Shown all the time it scrolls: the footer below stays put.
        T.ScrollBar.vertical: StyledScrollBar {
            objectName: "sheetScrollBar"
            policy: scroller.interactive ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: content
            x: 24
            y: sheet.blockTop
            width: sheet.columnWidth
            spacing: 16

            SheetHeader {
                title: controller.title
                closeButtonName: "preparationCloseButton"
                onCloseClicked: controller.closeSheet()
            }

            // Why the last upload took no file, over the files where the
            // sheet opens, whichever panel the upload was for.
            Text {
                objectName: "importFailureLine"
                Layout.fillWidth: true
                visible: controller.showsImportFailure
                text: controller.importFailureText
                font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
                color: AppPalette.danger
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: sheet.isInterview
                spacing: 14

                UploadPanel {
                    objectName: "resumePanel"
                    title: "简历文件"
                    placeholder: "必传，支持 pdf / docx / txt / md / png / jpg / jpeg / heic / heif / webp。"
                    documents: controller.resumeDocuments
                    buttonTitle: "上传简历"
                    buttonName: "uploadResumeButton"
                    onUploadClicked: controller.beginUploadFlow(Legal.UploadLegalPromptKind.interviewResume)
                    onRemoveClicked: documentId => controller.removeDocument(documentId)
                }
                UploadPanel {
                    objectName: "motivationLetterPanel"
                    title: "动机信（可选）"
                    placeholder: "可选上传，支持 pdf / docx / txt / md / png / jpg / jpeg / heic / heif / webp。"
                    documents: controller.motivationLetterDocuments
                    buttonTitle: "上传动机信"
                    buttonName: "uploadMotivationLetterButton"
                    onUploadClicked: controller.beginUploadFlow(Legal.UploadLegalPromptKind.interviewMotivationLetter)
                    onRemoveClicked: documentId => controller.removeDocument(documentId)
                }
            }

            UploadPanel {
                objectName: "projectFilesPanel"
                visible: !sheet.isInterview
                title: "项目文件"
                placeholder: "支持最多 10 个项目文件。"
                documents: controller.documents
                buttonTitle: "上传文件"
                buttonName: "uploadProjectFilesButton"
                counterText: controller.documentCounterText
                onUploadClicked: controller.beginUploadFlow(Legal.UploadLegalPromptKind.preProjectFiles)
                onRemoveClicked: documentId => controller.removeDocument(documentId)
            }

            GlassPanel {
                objectName: "descriptionPanel"
                visible: sheet.isPre

                Text {
                    Layout.fillWidth: true
                    text: "项目补充描述"
                    font: AppFonts.font(13, Font.Bold)
                    color: AppPalette.ink
                }

                // Five lines when empty, growing to nine, then scrolling inside.
                Item {
                    objectName: "descriptionBox"
                    Layout.fillWidth: true
                    implicitHeight: Math.min(Math.max(descriptionField.contentHeight, 5 * lineMetrics.lineSpacing),
                                             9 * lineMetrics.lineSpacing) + 24

                    FontMetrics {
                        id: lineMetrics
                        font: descriptionField.font
                    }
                    InputSurface {
                        anchors.fill: parent
                        field: descriptionField
                    }
                    StyledScrollView {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        anchors.topMargin: 12
                        anchors.bottomMargin: 12

                        StyledTextArea {
                            id: descriptionField
                            objectName: "descriptionField"
                            font: AppFonts.font(13, Font.Normal)
                            placeholderText: "补充说明项目背景、目标、你负责的部分、难点等"
                            text: AppViewModel.preProjectDescription ?? ""
                            onTextChanged: {
                                if (text !== AppViewModel.preProjectDescription)
                                    AppViewModel.preProjectDescription = text
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "inlineMessage"
                Layout.fillWidth: true
                visible: controller.showsInlineMessage
                text: controller.currentInlineMessage
                font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
                color: AppPalette.danger
                wrapMode: Text.Wrap
            }
        }
    }

    // Where the scrolling content ends above the footer.
    Rectangle {
        x: 24
        y: scroller.height
        width: sheet.columnWidth
        height: 1
        visible: scroller.interactive
        color: Qt.rgba(1, 1, 1, 0.7)
    }

    RowLayout {
        id: footer
        objectName: "preparationFooter"
        x: 24
        y: sheet.footerTop
        width: sheet.columnWidth
        spacing: 10

        SoftStrokeButtonStyle {
            objectName: "preparationCancelButton"
            text: "取消"
            onClicked: controller.closeSheet()
        }
        RowLayout {
            Layout.fillWidth: true
            visible: controller.showsActivity
            spacing: 8

            SmallBusyIndicator {
                diameter: 14
                color: AppPalette.accent
            }
            Text {
                objectName: "activityText"
                Layout.fillWidth: true
                text: controller.activityStatusText
                font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
                color: AppPalette.accent
                elide: Text.ElideRight
            }
        }
        Item {
            Layout.fillWidth: true
            visible: !controller.showsActivity
        }
        PrimaryFillButtonStyle {
            objectName: "submitButton"
            text: controller.submitTitle
            enabled: controller.canSubmit
            opacity: enabled ? 1 : 0.55
            onClicked: controller.handleSubmit()
        }
    }

    DimmingLayer {
        objectName: "missingFilesLayer"
        visible: controller.showsMissingPreFilesPrompt
        dimOpacity: 0.12
        sidePadding: 24
        maximumContentWidth: 420

        SheetDialogCard {
            objectName: "missingFilesDialog"
            title: "你还没有上传任何项目文件。"
            message: "如果你的项目有报告、代码或其他材料，\n上传后 AI 可以给出更准确的回答。\n\n是否继续只使用项目描述进行准备？"
            cancelTitle: "返回上传文件"
            confirmTitle: "继续"
            cancelName: "missingFilesBackButton"
            confirmName: "missingFilesContinueButton"
            onCancelled: controller.returnToFileUpload()
            onConfirmed: controller.continuePrePreparationWithoutFiles()
        }
    }

    DimmingLayer {
        objectName: "uploadNoticeLayer"
        visible: controller.showsUploadPrompt
        dimOpacity: 0.12
        sidePadding: 24
        maximumContentWidth: 430

        SheetDialogCard {
            objectName: "uploadNoticeDialog"
            title: controller.uploadPromptTitle
            message: controller.uploadNotice
            cancelTitle: "取消"
            confirmTitle: controller.uploadPromptContinueTitle
            cancelName: "uploadNoticeCancelButton"
            confirmName: "uploadNoticeContinueButton"
            onCancelled: controller.cancelUploadPrompt()
            onConfirmed: controller.confirmUploadPrompt()
        }
    }
}
