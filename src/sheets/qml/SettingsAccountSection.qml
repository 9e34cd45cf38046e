import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// The settings window's account panel: "账号：" and the address on one line,
// ending in "…" when it is too long, selectable as a whole.
GlassPanel {
    id: section

    required property string email

    objectName: "accountSection"

    Text {
        text: "账号"
        font: AppFonts.font(13, Font.Bold)
        color: AppPalette.ink
    }
    SelectableLine {
        objectName: "accountEmail"
        Layout.fillWidth: true
        text: "账号：" + section.email
        font: AppFonts.font(14, Font.DemiBold, AppFonts.Rounded)
        color: AppPalette.ink
    }
}
