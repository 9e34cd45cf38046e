import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.MainWindow

// The signed-out content: the header, the 登录/注册 switch, the body with
// the input rows and the mode's options, and the primary button with the
// busy and message lines; 424 points high in every mode and state. The
// sections do not clip, so the badge reaches into the gap below the header.
// Every other section holds its content: the action section is as tall as
// the button over the busy line, the body takes what is left, and the gaps
// between its rows give way (10 points down to 4) to fit it.
Item {
    id: form

    required property SetupWindowController controller

    // The button, the 8-point spacing and the busy line (or its placeholder).
    readonly property real actionSectionHeight: Math.max(68, primary.implicitHeight + 8 + busyText.implicitHeight)
    readonly property real bodySectionHeight: 424 - 52 - 8 - 50 - 8 - 10 - actionSectionHeight

    // A gap of the body: 10 points while the rows fit, less when they do not.
    component BodyGap: Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 4
        Layout.preferredHeight: 10
        Layout.maximumHeight: 10
    }

    readonly property bool registering: controller.authMode === "register"
    readonly property bool loading: AppViewModel.isAuthLoading === true
    readonly property var errorText: AppViewModel.errorText
    readonly property bool showsError: errorText !== undefined && errorText !== ""
    readonly property var statusText: controller.registerVerificationStatusText
    readonly property bool showsStatus: !showsError && registering && statusText !== undefined && statusText !== ""

    Column {
        width: parent.width
        spacing: 0

        // Header: the badge and the product name.
        Item {
            width: parent.width
            height: 52

            Row {
                spacing: 14

                Rectangle {
                    objectName: "authBadge"
                    width: 56
                    height: 56
                    radius: 28
                    gradient: Gradient {
                        orientation: Gradient.Vertical
                        GradientStop { position: 0; color: Qt.rgba(0.41, 0.67, 1.0, 1) }
                        GradientStop { position: 1; color: Qt.rgba(0.27, 0.5, 0.98, 1) }
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "waveform.and.mic"
                        size: 20
                        weight: Font.DemiBold
                        color: "white"
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quillorbit"
                    font: AppFonts.font(25, Font.Black, AppFonts.Rounded)
                    color: AppPalette.ink
                }
            }
        }

        Item { width: 1; height: 8 }

        // The mode switch, at the leading edge; usable while a request runs.
        Item {
            width: parent.width
            height: 50

            Rectangle {
                objectName: "authModeSwitch"
                width: 230
                height: 50
                radius: 25
                color: Qt.rgba(1, 1, 1, 0.26)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.32)

                Row {
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 6

                    Repeater {
                        model: [{ mode: "login", title: "登录" }, { mode: "register", title: "注册" }]
                        delegate: AuthModeButton {
                            required property var modelData
                            objectName: modelData.mode + "ModeButton"
                            title: modelData.title
                            selected: form.controller.authMode === modelData.mode
                            onClicked: form.controller.authMode = modelData.mode
                        }
                    }
                }
            }
        }

        Item { width: 1; height: 8 }

        // The body: the input rows, the security-check row (sign-in only) and the options.
        ColumnLayout {
            objectName: "authBodySection"
            width: parent.width
            height: form.bodySectionHeight
            spacing: 0

            FormFieldRow {
                objectName: "emailRow"
                fieldName: "emailField"
                icon: "envelope"
                placeholder: "邮箱"
                compact: form.registering
                // The registration form edits its own address; the stored sign-in e-mail stays.
                text: form.registering ? form.controller.registerEmail : AppViewModel.preferences.email
                focusTarget: form.controller.focusedField === "email"
                onEdited: value => {
                    if (form.registering)
                        form.controller.registerEmail = value
                    else
                        AppViewModel.preferences.email = value
                }
                onFocusEntered: form.controller.focusedField = "email"
                onFocusLeft: if (form.controller.focusedField === "email") form.controller.focusedField = undefined
            }
            BodyGap {}
            FormFieldRow {
                objectName: "passwordRow"
                fieldName: "passwordField"
                eyeName: "passwordEye"
                icon: "lock"
                placeholder: "密码"
                secure: true
                compact: form.registering
                revealed: form.controller.revealedSecureFields.indexOf("authPassword") >= 0
                text: AppViewModel.password
                focusTarget: form.controller.focusedField === "password"
                onEdited: value => AppViewModel.password = value
                onRevealToggled: form.controller.toggleSecureFieldReveal("authPassword")
                onFocusEntered: form.controller.focusedField = "password"
                onFocusLeft: if (form.controller.focusedField === "password") form.controller.focusedField = undefined
            }
            BodyGap {}
            FormFieldRow {
                objectName: "confirmPasswordRow"
                visible: form.registering
                fieldName: "confirmPasswordField"
                eyeName: "confirmPasswordEye"
                icon: "checkmark.shield"
                placeholder: "确认密码"
                secure: true
                compact: true
                revealed: form.controller.revealedSecureFields.indexOf("authConfirmPassword") >= 0
                text: form.controller.confirmPassword
                focusTarget: form.controller.focusedField === "confirmPassword"
                onEdited: value => form.controller.confirmPassword = value
                onRevealToggled: form.controller.toggleSecureFieldReveal("authConfirmPassword")
                onFocusEntered: form.controller.focusedField = "confirmPassword"
                onFocusLeft: if (form.controller.focusedField === "confirmPassword") form.controller.focusedField = undefined
            }
            BodyGap {
                visible: form.registering
            }
            VerificationCodeRow {
                objectName: "registerCodeRow"
                visible: form.registering
                fieldName: "registerCodeField"
                buttonName: "registerSendCodeButton"
                compact: true
                text: form.controller.registerVerificationCode
                buttonTitle: form.controller.isSendingRegisterVerificationCode === true ? "发送中…" : "发送验证码"
                buttonDisabled: form.controller.isSendingRegisterVerificationCode === true || form.loading
                onEdited: value => form.controller.registerVerificationCode = value
                onSendPressed: form.controller.sendRegisterVerificationCode()
            }

            LoginSecurityRow {
                visible: !form.registering
                controller: form.controller
            }
            BodyGap {}

            // The options: the sign-in toggles and the reset link, or the consent row.
            Item {
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                implicitHeight: form.registering ? consent.implicitHeight : loginOptions.implicitHeight

                RowLayout {
                    id: loginOptions
                    visible: !form.registering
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
                            checked: AppViewModel.preferences.rememberPassword === true
                            onClicked: AppViewModel.preferences.rememberPassword = !checked
                        }
                        OutlinedCheckboxToggleStyle {
                            objectName: "autoLoginToggle"
                            text: "自动登录"
                            focusPolicy: Qt.NoFocus
                            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                            labelColor: AppPalette.ink
                            checkable: false
                            checked: AppViewModel.preferences.autoLogin === true
                            onClicked: AppViewModel.preferences.autoLogin = !checked
                        }
                    }
                    Item { Layout.fillWidth: true }
                    TextLinkButton {
                        objectName: "forgotPasswordLink"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 2
                        text: "忘记密码"
                        onClicked: form.controller.openForgotPasswordDialog()
                    }
                }

                TermsConsentRow {
                    id: consent
                    objectName: "termsConsentRow"
                    visible: form.registering
                    width: parent.width
                    accepted: AppViewModel.preferences.acceptedTerms === true
                    onToggled: AppViewModel.preferences.acceptedTerms = !accepted
                    onDocumentRequested: kind => form.controller.openLegalDocument(kind)
                }
            }

            Item { Layout.fillHeight: true }
        }

        Item { width: 1; height: 10 }

        // The primary button with the busy line, and the message line at the trailing side.
        Item {
            objectName: "authActionSection"
            width: parent.width
            height: form.actionSectionHeight

            Column {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                spacing: 8

                Item {
                    width: 178
                    height: primary.implicitHeight
                    PrimaryFillButtonStyle {
                        id: primary
                        objectName: "primaryAuthButton"
                        text: form.registering ? "注册并继续" : "登录并继续"
                        enabled: !form.loading && form.controller.isSubmittingAuth !== true
                        focusPolicy: Qt.NoFocus
                        onClicked: form.controller.submitAuth()
                    }
                }
                Item {
                    width: busyLine.implicitWidth
                    height: form.loading ? busyLine.implicitHeight : 8
                    Row {
                        id: busyLine
                        objectName: "authBusyLine"
                        visible: form.loading
                        spacing: 8
                        SmallBusyIndicator {
                            anchors.verticalCenter: parent.verticalCenter
                            diameter: 12
                            running: form.loading
                        }
                        Text {
                            id: busyText
                            text: "正在与服务端同步状态"
                            font: AppFonts.font(12, Font.Medium, AppFonts.Rounded)
                            color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.66)
                            maximumLineCount: 1
                        }
                    }
                }
            }

            // Grows upwards from the bottom edge, within the section: a text
            // longer than three lines ends in "…" and shows whole while the
            // pointer rests on it.
            Text {
                id: messageLine
                objectName: "authMessageLine"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                width: Math.min(430, Math.max(0, parent.width - 178 - 16))
                visible: form.showsError || form.showsStatus
                text: form.showsError ? form.errorText : (form.showsStatus ? form.statusText : "")
                color: form.showsError ? AppPalette.danger : AppPalette.accent
                font: AppFonts.font(12, Font.DemiBold)
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight

                HoverHandler {
                    id: messageHover
                }
                ToolTip.visible: messageLine.truncated && messageHover.hovered
                ToolTip.text: messageLine.text
                ToolTip.delay: 300
            }
        }
    }
}
