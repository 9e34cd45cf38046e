import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.MainWindow

// The options under the sign-in form's rows: "记住密码", "自动登录" and the
// "忘记密码" link while signing in, the consent line while registering. The
// toggles write the preferences through the controller.
Item {
    id: options

    required property SetupWindowController controller
    required property bool registering

    implicitHeight: registering ? consent.implicitHeight : loginOptions.implicitHeight

    RowLayout {
        id: loginOptions
        visible: !options.registering
        width: parent.width
        spacing: 16

        Column {
            Layout.alignment: Qt.AlignTop
            spacing: 9
            OutlinedCheckboxToggleStyle {
                objectName: "rememberPasswordToggle"
                text: "记住密码"
                focusPolicy: Qt.NoFocus
                font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                labelColor: AppPalette.ink
                checkable: false
                checked: options.controller.rememberPassword
                onClicked: options.controller.rememberPassword = !checked
            }
            OutlinedCheckboxToggleStyle {
                objectName: "autoLoginToggle"
                text: "自动登录"
                focusPolicy: Qt.NoFocus
                font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                labelColor: AppPalette.ink
                checkable: false
                checked: options.controller.autoLogin
                onClicked: options.controller.autoLogin = !checked
            }
        }
        Item { Layout.fillWidth: true }
        TextLinkButton {
            objectName: "forgotPasswordLink"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            text: "忘记密码"
            onClicked: options.controller.openForgotPasswordDialog()
        }
    }

    TermsConsentRow {
        id: consent
        objectName: "termsConsentRow"
        visible: options.registering
        width: parent.width
        accepted: options.controller.acceptedTerms
        onToggled: options.controller.acceptedTerms = !accepted
        onDocumentRequested: kind => options.controller.openLegalDocument(kind)
    }
}
