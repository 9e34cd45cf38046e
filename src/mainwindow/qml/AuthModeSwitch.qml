pragma ComponentBehavior: Bound

import QtQuick
import Quillorbit.MainWindow

// The sign-in form's 登录 / 注册 switch: two mode buttons on a capsule,
// 230 × 50. It reports the button pressed; the form keeps the mode.
Rectangle {
    id: modeSwitch

    required property string mode

    signal chosen(string mode)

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
                selected: modeSwitch.mode === modelData.mode
                onClicked: modeSwitch.chosen(modelData.mode)
            }
        }
    }
}
