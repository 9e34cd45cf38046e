import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// The settings window's footer: the version (selectable), "退出登录" and "完成".
RowLayout {
    id: footer

    required property SettingsSheetController controller

    spacing: 10

    SelectableText {
        objectName: "appVersionText"
        wrapMode: TextEdit.NoWrap
        text: footer.controller.appVersionDisplayText
        font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.ink
    }
    Item {
        Layout.fillWidth: true
    }
    SoftStrokeButtonStyle {
        objectName: "signOutButton"
        text: "退出登录"
        onClicked: footer.controller.signOut()
    }
    PrimaryFillButtonStyle {
        objectName: "settingsDoneButton"
        text: "完成"
        onClicked: footer.controller.done()
    }
}
