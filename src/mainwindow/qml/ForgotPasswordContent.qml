import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.MainWindow

// The reset dialog: the e-mail, the code with its send button, the new
// password twice, the status or error line and 取消 / 重置密码. While a request
// runs the rows stay editable and the four buttons are disabled.
ColumnLayout {
    id: content

    required property SetupWindowController controller

    readonly property var draft: controller.forgotPasswordDraft
    readonly property bool sending: controller.isSendingForgotPasswordCode === true
    readonly property bool submitting: controller.isSubmittingForgotPasswordReset === true
    readonly property bool busy: sending || submitting
    readonly property var statusText: controller.forgotPasswordStatusText
    readonly property var errorText: controller.forgotPasswordErrorText
    // Where the keyboard goes when the dialog opens.
    readonly property Item firstField: emailRow.field

    function revealed(key) {
        return controller.revealedSecureFields.indexOf(key) >= 0
    }

    Layout.fillWidth: true
    spacing: 18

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

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 9

        FormFieldRow {
            id: emailRow
            fieldName: "forgotEmailField"
            icon: "envelope"
            placeholder: "邮箱"
            text: content.draft.email
            onEdited: value => content.controller.forgotPasswordDraft.email = value
        }
        VerificationCodeRow {
            fieldName: "forgotCodeField"
            buttonName: "forgotSendCodeButton"
            text: content.draft.verificationCode
            buttonTitle: content.sending ? "发送中…" : "发送验证码"
            buttonDisabled: content.busy
            onEdited: value => content.controller.forgotPasswordDraft.verificationCode = value
            onSendPressed: content.controller.sendForgotPasswordVerificationCode()
        }
        FormFieldRow {
            fieldName: "forgotNewPasswordField"
            eyeName: "forgotNewPasswordEye"
            icon: "lock.rotation"
            placeholder: "新密码"
            secure: true
            revealed: content.revealed("forgotPassword")
            text: content.draft.newPassword
            onEdited: value => content.controller.forgotPasswordDraft.newPassword = value
            onRevealToggled: content.controller.toggleSecureFieldReveal("forgotPassword")
        }
        FormFieldRow {
            fieldName: "forgotConfirmPasswordField"
            eyeName: "forgotConfirmPasswordEye"
            icon: "checkmark.shield"
            placeholder: "确认新密码"
            secure: true
            revealed: content.revealed("forgotConfirmPassword")
            text: content.draft.confirmPassword
            onEdited: value => content.controller.forgotPasswordDraft.confirmPassword = value
            onRevealToggled: content.controller.toggleSecureFieldReveal("forgotConfirmPassword")
        }
    }

    Text {
        objectName: "forgotPasswordStatusLine"
        Layout.fillWidth: true
        visible: content.statusText !== undefined && content.statusText !== ""
        text: visible ? content.statusText : ""
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.accent
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "forgotPasswordErrorLine"
        Layout.fillWidth: true
        visible: content.errorText !== undefined && content.errorText !== ""
        text: visible ? content.errorText : ""
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.danger
        wrapMode: Text.Wrap
    }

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
