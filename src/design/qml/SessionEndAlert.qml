import QtQuick
import Quillorbit.Design

// The question before a session with something to keep ends: save its
// history and end, end without saving, or go on. `triggered` gives the
// answer's role (default, destructive or cancel).
AlertWindow {
    // What the end could not recognise; empty: nothing to add.
    property string note: ""

    title: "结束本次辅助？"
    message: (note.length > 0 ? note + "\n\n" : "")
             + "如果已经设置保存位置，历史会导出到那个文件夹；如果还没设置，保存时会先让你选位置。"
    buttons: [{ text: "保存历史后结束", role: Alerts.ButtonRole.default_ },
              { text: "不保存直接结束", role: Alerts.ButtonRole.destructive },
              { text: "取消", role: Alerts.ButtonRole.cancel }]
}
