import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design
import Quillorbit.MainWindow

// The sign-in form's action section: the primary button over the busy line
// (or its 8-point placeholder) at the leading side, the message line at the
// trailing side, both at the bottom. `neededHeight` is the button, the
// 8-point spacing and the busy line: the form gives the section at least that.
Item {
    id: section

    required property SetupWindowController controller
    required property bool registering
    required property bool loading
    // The error (danger colour) or the registration's status (accent), or
    // nothing when empty.
    required property string message
    required property bool messageIsError

    readonly property real neededHeight: primary.implicitHeight + 8 + busyText.implicitHeight

    objectName: "authActionSection"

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
                text: section.registering ? "注册并继续" : "登录并继续"
                enabled: !section.loading && !section.controller.isSubmittingAuth
                focusPolicy: Qt.NoFocus
                onClicked: section.controller.submitAuth()
            }
        }
        Item {
            width: busyLine.implicitWidth
            height: section.loading ? busyLine.implicitHeight : 8
            Row {
                id: busyLine
                objectName: "authBusyLine"
                visible: section.loading
                spacing: 8
                SmallBusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    diameter: 12
                    running: section.loading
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

    // Grows upwards from the bottom edge, within the section: a text longer
    // than three lines ends in "…" and shows whole while the pointer rests on it.
    Text {
        id: messageLine
        objectName: "authMessageLine"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        width: Math.min(430, Math.max(0, parent.width - 178 - 16))
        visible: section.message !== ""
        text: section.message
        color: section.messageIsError ? AppPalette.danger : AppPalette.accent
        font: AppFonts.font(12, Font.DemiBold)
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight

        HoverHandler {
            id: messageHover
        }
        T.ToolTip.visible: messageLine.truncated && messageHover.hovered
        T.ToolTip.text: messageLine.text
        T.ToolTip.delay: 300
    }
}
