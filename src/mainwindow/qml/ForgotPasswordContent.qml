import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.MainWindow

// The reset dialog: the e-mail, the code with its send button, the new
// password twice, the status or error line and 取消 / 重置密码. While a request
// runs the rows stay editable and the four buttons are disabled. Given less
// height than it would take, the gaps give way (18 points down to 6 between
// the parts, 9 down to 4 between the rows), so it fits the window with a
// two-line error.
ColumnLayout {
    id: content

    required property SetupWindowController controller

    readonly property passwordResetDraft draft: controller.forgotPasswordDraft
    readonly property bool sending: controller.isSendingForgotPasswordCode
    readonly property bool submitting: controller.isSubmittingForgotPasswordReset
    readonly property bool busy: sending || submitting
    readonly property string statusText: controller.forgotPasswordStatusText
    readonly property string errorText: controller.forgotPasswordErrorText
    // Where the keyboard goes when the dialog opens.
    readonly property Item firstField: emailRow.field

    // A gap that gives way, from `preferred` down to `minimum`.
    component Gap: Item {
        property real preferred: 18
        property real minimum: 6
        Layout.fillHeight: true
        Layout.minimumHeight: minimum
        Layout.preferredHeight: preferred
        Layout.maximumHeight: preferred
    }

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 0

    DialogHeader {
        title: "忘记密码"
        subtitle: "输入邮箱、验证码和新密码后即可重置。"
        titleSize: 24
        subtitleSize: 13
        subtitleOpacity: 0.64
        textSpacing: 6
        closeName: "forgotPasswordCloseButton"
        closeEnabled: !content.busy
        onClosePressed: content.controller.closeForgotPasswordDialog()
    }

    Gap {}

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        FormFieldRow {
            id: emailRow
            fieldName: "forgotEmailField"
            icon: "envelope"
            placeholder: "邮箱"
            text: content.draft.email
            onEdited: value => content.controller.forgotPasswordDraft.email = value
        }
        Gap { preferred: 9; minimum: 4 }
        VerificationCodeRow {
            fieldName: "forgotCodeField"
            buttonName: "forgotSendCodeButton"
            text: content.draft.verificationCode
            buttonTitle: content.sending ? "发送中…" : "发送验证码"
            buttonDisabled: content.busy
            onEdited: value => content.controller.forgotPasswordDraft.verificationCode = value
            onSendPressed: content.controller.sendForgotPasswordVerificationCode()
        }
        Gap { preferred: 9; minimum: 4 }
        FormFieldRow {
            fieldName: "forgotNewPasswordField"
            eyeName: "forgotNewPasswordEye"
            icon: "lock.rotation"
            placeholder: "新密码"
            secure: true
            revealed: content.controller.revealedSecureFields.forgotPassword
            text: content.draft.newPassword
            onEdited: value => content.controller.forgotPasswordDraft.newPassword = value
            onRevealToggled: content.controller.toggleSecureFieldReveal(SignIn.SecureFieldRevealKey.forgotPassword)
        }
        Gap { preferred: 9; minimum: 4 }
        FormFieldRow {
            fieldName: "forgotConfirmPasswordField"
            eyeName: "forgotConfirmPasswordEye"
            icon: "checkmark.shield"
            placeholder: "确认新密码"
            secure: true
            revealed: content.controller.revealedSecureFields.forgotConfirmPassword
            text: content.draft.confirmPassword
            onEdited: value => content.controller.forgotPasswordDraft.confirmPassword = value
            onRevealToggled: content.controller.toggleSecureFieldReveal(SignIn.SecureFieldRevealKey.forgotConfirmPassword)
        }
    }

    Gap {
        visible: statusLine.visible
    }
    Text {
        id: statusLine
        objectName: "forgotPasswordStatusLine"
        Layout.fillWidth: true
        visible: content.statusText !== ""
        text: visible ? content.statusText : ""
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.accent
        wrapMode: Text.Wrap
    }
    Gap {
        visible: errorLine.visible
    }
    Text {
        id: errorLine
        objectName: "forgotPasswordErrorLine"
        Layout.fillWidth: true
        visible: content.errorText !== ""
        text: visible ? content.errorText : ""
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.danger
        wrapMode: Text.Wrap
        // Two lines fit the window; a longer text ends in "…" and shows whole
        // while the pointer rests on it.
        maximumLineCount: 2
        elide: Text.ElideRight

        HoverHandler {
            id: errorHover
        }
        T.ToolTip.visible: errorLine.truncated && errorHover.hovered
        T.ToolTip.text: errorLine.text
        T.ToolTip.delay: 300
    }

    Gap {}

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        SoftStrokeButtonStyle {
            objectName: "forgotPasswordCancelButton"
            text: "取消"
            enabled: !content.busy
            onClicked: content.controller.closeForgotPasswordDialog()
        }
        Item { Layout.fillWidth: true }
        PrimaryFillButtonStyle {
            objectName: "forgotPasswordSubmitButton"
            text: content.submitting ? "提交中…" : "重置密码"
            enabled: !content.busy
            onClicked: content.controller.submitForgotPasswordReset()
        }
    }
}
