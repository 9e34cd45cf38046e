import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.MainWindow

// The sign-in form's body: the input rows (e-mail and password; while
// registering also the repeated password and the code), the security-check
// row while signing in, and the options. Its height is the form's; the gaps
// between its rows give way, 10 points down to 4, to fit it.
ColumnLayout {
    id: body

    required property SetupWindowController controller
    required property bool registering
    // A request runs: the code cannot be sent.
    required property bool loading

    function focused(field) {
        return controller.hasFocusedField && controller.focusedField === field
    }

    // A gap of the body: 10 points while the rows fit, less when they do not.
    component BodyGap: Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 4
        Layout.preferredHeight: 10
        Layout.maximumHeight: 10
    }

    // Its rows with every shown gap at 4 points (three while signing in,
    // four while registering).
    readonly property real leastHeight: implicitHeight - 6 * (registering ? 4 : 3)

    objectName: "authBodySection"
    spacing: 0

    FormFieldRow {
        objectName: "emailRow"
        fieldName: "emailField"
        icon: "envelope"
        placeholder: "邮箱"
        compact: body.registering
        // The registration form edits its own address; the stored sign-in e-mail stays.
        text: body.registering ? body.controller.registerEmail : body.controller.signInEmail
        focusTarget: body.focused(SignIn.FormField.email)
        onEdited: value => {
            if (body.registering)
                body.controller.registerEmail = value
            else
                body.controller.signInEmail = value
        }
        onFocusEntered: body.controller.enterField(SignIn.FormField.email)
        onFocusLeft: body.controller.leaveField(SignIn.FormField.email)
    }
    BodyGap {}
    FormFieldRow {
        objectName: "passwordRow"
        fieldName: "passwordField"
        eyeName: "passwordEye"
        icon: "lock"
        placeholder: "密码"
        secure: true
        compact: body.registering
        revealed: body.controller.revealedSecureFields.authPassword
        text: AppViewModel.password
        focusTarget: body.focused(SignIn.FormField.password)
        onEdited: value => AppViewModel.password = value
        onRevealToggled: body.controller.toggleSecureFieldReveal(SignIn.SecureFieldRevealKey.authPassword)
        onFocusEntered: body.controller.enterField(SignIn.FormField.password)
        onFocusLeft: body.controller.leaveField(SignIn.FormField.password)
    }
    BodyGap {}
    FormFieldRow {
        objectName: "confirmPasswordRow"
        visible: body.registering
        fieldName: "confirmPasswordField"
        eyeName: "confirmPasswordEye"
        icon: "checkmark.shield"
        placeholder: "确认密码"
        secure: true
        compact: true
        revealed: body.controller.revealedSecureFields.authConfirmPassword
        text: body.controller.confirmPassword
        focusTarget: body.focused(SignIn.FormField.confirmPassword)
        onEdited: value => body.controller.confirmPassword = value
        onRevealToggled: body.controller.toggleSecureFieldReveal(SignIn.SecureFieldRevealKey.authConfirmPassword)
        onFocusEntered: body.controller.enterField(SignIn.FormField.confirmPassword)
        onFocusLeft: body.controller.leaveField(SignIn.FormField.confirmPassword)
    }
    BodyGap {
        visible: body.registering
    }
    VerificationCodeRow {
        objectName: "registerCodeRow"
        visible: body.registering
        fieldName: "registerCodeField"
        buttonName: "registerSendCodeButton"
        compact: true
        text: body.controller.registerVerificationCode
        buttonTitle: body.controller.isSendingRegisterVerificationCode ? "发送中…" : "发送验证码"
        buttonDisabled: body.controller.isSendingRegisterVerificationCode || body.loading
        onEdited: value => body.controller.registerVerificationCode = value
        onSendPressed: body.controller.sendRegisterVerificationCode()
    }

    LoginSecurityRow {
        visible: !body.registering
        controller: body.controller
    }
    BodyGap {}

    SignInOptions {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        controller: body.controller
        registering: body.registering
    }

    Item { Layout.fillHeight: true }
}
