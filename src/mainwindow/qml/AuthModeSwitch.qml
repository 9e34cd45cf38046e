pragma ComponentBehavior: Bound

import QtQuick
import Quillorbit.Design
import Quillorbit.MainWindow

// The sign-in form's 登录 / 注册 switch: two mode buttons on a capsule,
// 230 × 50. It reports the button pressed; the form keeps the mode.
RoundedSurface {
    id: modeSwitch

    required property int mode

    // A SignIn.AuthMode.
    signal chosen(int mode)

    objectName: "authModeSwitch"
    width: 230
    height: 50
    radius: 25
    color: Qt.rgba(1, 1, 1, 0.26)
    borderWidth: 1
    borderColor: Qt.rgba(1, 1, 1, 0.32)

    Row {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 6

        Repeater {
            model: [{ mode: SignIn.AuthMode.login, name: "login", title: "登录" },
                    { mode: SignIn.AuthMode.register_, name: "register", title: "注册" }]
            delegate: AuthModeButton {
                required property var modelData
                objectName: modelData.name + "ModeButton"
                title: modelData.title
                selected: modeSwitch.mode === modelData.mode
                onClicked: modeSwitch.chosen(modelData.mode)
            }
        }
    }
}
