import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's feedback form: the editor with its placeholder, the
// "上传日志" switch, the status line and the submit button, all kept by the
// controller (the window is reused, so is the form).
GlassPanel {
    id: section

    required property SettingsSheetController controller

    objectName: "feedbackSection"

    Connections {
        target: section.controller
        function onFeedbackEditorFocusReleased() {
            editor.focus = false
        }
    }

    Text {
        text: "反馈"
        font: AppFonts.font(13, Font.Bold)
        color: AppPalette.ink
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            Text {
                text: "反馈内容"
                font: AppFonts.font(11, Font.DemiBold)
                color: AppPalette.ink
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "feedbackCounter"
                text: section.controller.feedbackCountText
                font: AppFonts.font(10)
                color: section.controller.isFeedbackMessageFull ? AppPalette.danger : Qt.rgba(0, 0, 0, 0.5)
            }
        }

        Item {
            objectName: "feedbackEditorBox"
            Layout.fillWidth: true
            implicitHeight: Math.max(126, Math.min(editor.contentHeight, 10 * lineMetrics.lineSpacing) + 20)

            FontMetrics {
                id: lineMetrics
                font: editor.font
            }
            InputSurface {
                anchors.fill: parent
                field: editor
            }
            Text {
                objectName: "feedbackPlaceholder"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 14
                visible: section.controller.isFeedbackMessageBlank
                text: "请简要描述你遇到的问题、出现位置，以及你期望的结果。"
                font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
                color: Qt.rgba(0, 0, 0, 0.5)
                wrapMode: Text.Wrap
            }
            StyledScrollView {
                id: editorScroll
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 10
                anchors.bottomMargin: 10

                // Until the text outgrows the box, the wheel scrolls the window:
                // a scroll view takes every wheel event it is allowed to,
                // whether or not it has anything to scroll.
                readonly property bool outgrown: editor.contentHeight > editorScroll.height
                wheelEnabled: outgrown
                Binding {
                    target: editorScroll.contentItem
                    property: "interactive"
                    value: editorScroll.outgrown
                }

                StyledTextArea {
                    id: editor
                    objectName: "feedbackEditor"
                    enabled: !section.controller.isFeedbackFormLocked
                    font: AppFonts.font(14, Font.Medium, AppFonts.Rounded)
                    text: section.controller.feedbackMessage
                    onTextChanged: {
                        if (text !== section.controller.feedbackMessage)
                            section.controller.feedbackMessage = text
                    }
                    // A paste takes only what fits the limit, so the editor
                    // never lays out a pasted book.
                    Keys.onPressed: event => {
                        if (!event.matches(StandardKey.Paste))
                            return
                        event.accepted = true
                        const pasted = section.controller.fittingFeedbackPaste(selectedText)
                        remove(selectionStart, selectionEnd)
                        insert(cursorPosition, pasted)
                    }
                }
            }
        }
    }

    StyledSwitch {
        id: logSwitch
        objectName: "feedbackLogSwitch"
        text: "上传日志"
        enabled: !section.controller.isFeedbackFormLocked
        opacity: enabled ? 1 : 0.55
        checked: section.controller.includeFeedbackLog
        font: AppFonts.font(13)
        leftPadding: 0
        onToggled: section.controller.includeFeedbackLog = checked
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        Text {
            id: statusText
            objectName: "feedbackStatusText"
            Layout.fillWidth: true
            visible: text !== ""
            text: section.controller.feedbackStatusText
            font: AppFonts.font(10)
            color: Qt.rgba(0, 0, 0, 0.5)
            wrapMode: Text.Wrap
        }
        Item {
            Layout.fillWidth: true
            visible: !statusText.visible
        }
        PrimaryFillButtonStyle {
            objectName: "submitFeedbackButton"
            text: section.controller.submitFeedbackTitle
            enabled: section.controller.canSubmitFeedback
            opacity: enabled ? 1 : 0.55
            onClicked: section.controller.submitFeedback()
        }
    }
}
