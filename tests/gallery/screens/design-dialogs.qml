import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Quillorbit.Design

// The dialog surfaces over a 460 × 452 window: an in-window dimming layer
// with a panel, a sheet window and an alert window (opened by the gallery).
Window {
    id: root
    property string galleryState: "dimming-layer"
    width: 460
    height: 452
    color: AppPalette.windowSurface

    Column {
        x: 24; y: 24; spacing: 12
        Text { text: "登录 Quillorbit"; font: AppFonts.font(22, Font.Bold, AppFonts.Rounded); color: AppPalette.ink }
        PrimaryFillButtonStyle { text: "登录" }
    }

    DimmingLayer {
        visible: root.galleryState === "dimming-layer"
        GlassPanel {
            Row {
                spacing: 12
                Text { text: "忘记密码"; font: AppFonts.font(20, Font.Bold, AppFonts.Rounded); color: AppPalette.ink; width: 300 }
                CloseButton {}
            }
            InputSurface { Layout.fillWidth: true; implicitHeight: 48 }
            Row {
                spacing: 10
                SoftStrokeButtonStyle { text: "取消" }
                PrimaryFillButtonStyle { text: "重置密码" }
            }
        }
    }

    SheetWindow {
        objectName: "sheet"
        parentWindow: root
        sheetWidth: 400; sheetHeight: 300
        MainBackdropView { anchors.fill: parent }
        Column {
            x: 24; y: 24; spacing: 12
            Text { text: "上传面试材料"; font: AppFonts.font(20, Font.Bold, AppFonts.Rounded); color: AppPalette.ink }
            Row { spacing: 8; SmallBusyIndicator {} Text { text: "正在准备…"; font: AppFonts.font(13); color: AppPalette.ink } }
        }
        CloseButton { x: 400 - 24 - 30; y: 24 }
    }

    AlertWindow {
        objectName: "alert"
        parentWindow: root
        title: "保存本次记录？"
        message: "结束前可以把本次对话保存到历史文件夹。"
        buttons: [{ text: "不保存", role: Alerts.ButtonRole.destructive }, { text: "取消", role: Alerts.ButtonRole.cancel },
                  { text: "保存后结束", role: Alerts.ButtonRole.default_ }]
    }
}
