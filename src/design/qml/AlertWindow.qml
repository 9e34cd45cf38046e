pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.Design

// An alert over a window: a title (the window's `title`), a message and one to three buttons, each
// `{ text, role }` with role an `Alerts.ButtonRole` (`plain` where none is
// given). Return presses the default button, Escape and the window
// manager's close the cancel button (a lone button counts as both). A
// press reports `triggered(index, role)`; the owner closes the
// alert by dropping `open`. However long the message, the alert stays
// within its screen's available height: the message scrolls, the title and
// the buttons stay in view.
SheetWindow {
    id: alert

    property string message
    property var buttons: [{ text: "好", role: Alerts.ButtonRole.default_ }]

    // role: an Alerts.ButtonRole.
    signal triggered(int index, int role)

    function indexOfRole(role: int): int {
        for (let i = 0; i < buttons.length; ++i)
            if (buttons[i].role === role)
                return i
        return buttons.length === 1 ? 0 : -1
    }
    function press(index) {
        if (index >= 0 && index < buttons.length)
            triggered(index, buttons[index].role ?? Alerts.ButtonRole.plain)
    }

    // The height the content needs (the message wraps only once the alert
    // is laid out, so the first show grows it), at most the screen's room;
    // the sheet frees its size hints before each resize, so the window
    // manager lets it grow.
    readonly property int maximumFittedHeight: Math.max(240, (alert.screen ? alert.screen.desktopAvailableHeight : 768) - 80)
    readonly property int fittedHeight: Math.min(maximumFittedHeight, Math.ceil(body.implicitHeight + 48))
    sheetWidth: 320
    sheetHeight: fittedHeight
    color: Qt.rgba(0.97, 0.97, 0.98, 1)
    onCloseRequested: press(indexOfRole(Alerts.ButtonRole.cancel))

    Shortcut {
        sequence: "Return"
        context: Qt.WindowShortcut
        onActivated: alert.press(alert.indexOfRole(Alerts.ButtonRole.default_))
    }
    Shortcut {
        sequence: "Enter"
        context: Qt.WindowShortcut
        onActivated: alert.press(alert.indexOfRole(Alerts.ButtonRole.default_))
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
    }

    ColumnLayout {
        id: body
        x: 24
        y: 24
        width: alert.width - 48
        height: alert.height - 48
        spacing: 10

        Text {
            objectName: "alertTitle"
            Layout.fillWidth: true
            text: alert.title
            font: AppFonts.font(15, Font.Bold)
            color: AppPalette.ink
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Flickable {
            id: messageView
            objectName: "alertMessageView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: messageText.implicitHeight
            visible: alert.message !== ""
            contentWidth: width
            contentHeight: messageText.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: StyledScrollBar {
                policy: messageView.interactive ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
            }

            // Wrapped between words only, in lines of about one length, so
            // none holds a character or two alone.
            Text {
                id: messageText
                objectName: "alertMessage"
                width: messageView.width
                text: TextLines.balanced(alert.message, font, width)
                font: AppFonts.font(13)
                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.8)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        // Side by side, or stacked when there are three.
        GridLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            columns: alert.buttons.length > 2 ? 1 : Math.max(1, alert.buttons.length)
            rowSpacing: 8
            columnSpacing: 10

            Repeater {
                model: alert.buttons
                StyledButton {
                    required property var modelData
                    required property int index
                    objectName: "alertButton" + index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: modelData.text
                    styleKind: modelData.role === Alerts.ButtonRole.destructive ? ButtonStyles.DestructiveFill
                             : modelData.role === Alerts.ButtonRole.default_ ? ButtonStyles.PrimaryFill
                             : ButtonStyles.CompactSoftStroke
                    onClicked: alert.press(index)
                }
            }
        }
    }
}
