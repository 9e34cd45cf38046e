import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Sheets

// One row of the permission sheet (a PermissionSheetRow): its title over
// its detail on the leading side and, on the trailing side, what `trailing`
// names: a pill, a progress indicator, the grant and settings buttons, or
// one download button titled `actionTitle`.
SolidPanel {
    id: rowPanel

    required property string title
    required property string detail
    // A PermissionRows.Trailing.
    required property int trailing
    required property string pillTitle
    required property color pillColor
    property string actionTitle
    // Names of the row's controls, for tests and the gallery.
    property string namePrefix
    enum Action { None, Grant, Install }
    // What its buttons ask of the user: a grant, or a download or install
    // of what is missing.
    readonly property int action: trailing === PermissionRows.Trailing.buttons ? PermissionRow.Action.Grant
                                  : trailing === PermissionRows.Trailing.download
                                    || trailing === PermissionRows.Trailing.install ? PermissionRow.Action.Install
                                  : PermissionRow.Action.None

    signal grantClicked()
    signal settingsClicked()
    signal actionClicked()

    padding: 16

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        // Takes what the trailing element leaves, wrapping its words.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            spacing: 5

            Text {
                objectName: rowPanel.namePrefix + "Title"
                Layout.fillWidth: true
                text: rowPanel.title
                font: AppFonts.font(15, Font.DemiBold, AppFonts.Rounded)
                color: AppPalette.ink
                wrapMode: Text.Wrap
            }
            Text {
                objectName: rowPanel.namePrefix + "Detail"
                Layout.fillWidth: true
                // Between words, in lines of about one length.
                text: TextLines.balanced(rowPanel.detail, font, width)
                font: AppFonts.font(12, Font.Medium)
                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.66)
                wrapMode: Text.Wrap
            }
        }

        Item {
            Layout.minimumWidth: 8
            Layout.preferredWidth: 8
        }

        StatusPill {
            objectName: rowPanel.namePrefix + "Pill"
            Layout.minimumWidth: implicitWidth
            visible: rowPanel.trailing === PermissionRows.Trailing.pill
            title: rowPanel.pillTitle
            pillColor: rowPanel.pillColor
        }

        Item {
            objectName: rowPanel.namePrefix + "Progress"
            visible: rowPanel.trailing === PermissionRows.Trailing.progress
            implicitWidth: 28
            implicitHeight: 28

            SmallBusyIndicator {
                anchors.centerIn: parent
                diameter: 20
                color: AppPalette.accent
            }
        }

        ColumnLayout {
            visible: rowPanel.trailing === PermissionRows.Trailing.buttons
            // Its buttons share one width without making the column grow.
            Layout.fillWidth: false
            Layout.minimumWidth: implicitWidth
            spacing: 8

            PrimaryFillButtonStyle {
                objectName: rowPanel.namePrefix + "GrantButton"
                Layout.fillWidth: true
                text: "授权"
                onClicked: rowPanel.grantClicked()
            }
            SoftStrokeButtonStyle {
                objectName: rowPanel.namePrefix + "SettingsButton"
                Layout.fillWidth: true
                text: "设置"
                onClicked: rowPanel.settingsClicked()
            }
        }

        PrimaryFillButtonStyle {
            objectName: rowPanel.namePrefix + "ActionButton"
            Layout.minimumWidth: implicitWidth
            visible: rowPanel.trailing === PermissionRows.Trailing.download
                     || rowPanel.trailing === PermissionRows.Trailing.install
            text: rowPanel.actionTitle
            onClicked: rowPanel.actionClicked()
        }
    }
}
