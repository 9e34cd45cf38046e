import QtQuick
import Quillorbit.Design
import Quillorbit.ViewModel

// The registration form's consent: the checkbox that flips the stored
// acceptance, then "我已阅读并同意《用户协议》与《隐私政策》", in which only the
// two titles react (they open the documents).
Row {
    id: consent

    property bool accepted: false

    signal toggled()
    // A Legal.LegalDocumentKind.
    signal documentRequested(int kind)

    spacing: 8

    OutlinedCheckboxToggleStyle {
        objectName: "termsConsentCheckbox"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        focusPolicy: Qt.NoFocus
        checkable: false
        checked: consent.accepted
        onClicked: consent.toggled()
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            text: "我已阅读并同意"
            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
            color: AppPalette.ink
        }
        TextLinkButton {
            objectName: "termsLink"
            text: "《用户协议》"
            underlined: true
            onClicked: consent.documentRequested(Legal.LegalDocumentKind.terms)
        }
        Text {
            text: "与"
            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
            color: AppPalette.ink
        }
        TextLinkButton {
            objectName: "privacyLink"
            text: "《隐私政策》"
            underlined: true
            onClicked: consent.documentRequested(Legal.LegalDocumentKind.privacy)
        }
    }
}
