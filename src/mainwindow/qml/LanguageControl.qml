import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.ViewModel

// A caption and a language value button whose dropdown opens in a popover
// under it: one row per offered language, the current one marked. The owner
// keeps the open flag; rows report their index in the list `options` gives.
RowLayout {
    id: control

    required property string caption
    required property string value
    required property bool open
    // A function giving the view model's languages (a list of
    // supportedTranslationLanguage), called when the list first opens:
    // listing them orders them by name (ICU's collation), which a screen
    // whose lists stay closed does without. The one to mark, unless the
    // automatic row is marked.
    required property var options
    required property supportedTranslationLanguage current
    // Drama's source list marks by the translation identifier alone; the
    // other lists tell the same language with another speech locale apart.
    property bool marksByIdentifierOnly: false
    property real idealButtonWidth: 108
    property real maximumButtonWidth: 120
    property string buttonName
    property string popoverName
    // Drama's source list: the automatic row above the languages.
    property bool offersAutomatic: false
    property bool automaticSelected: false

    signal toggled()
    signal dismissed()
    signal rowChosen(int index)
    signal automaticChosen()

    spacing: 8
    z: open ? 20 : 0

    Text {
        text: control.caption
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.76)
        Layout.fillWidth: false
    }

    CapsuleChip {
        id: button
        objectName: control.buttonName
        Layout.minimumWidth: 92
        // Wider than the ideal up to the maximum where the name needs it and
        // the row has the room (a flexible frame takes what it is offered).
        Layout.preferredWidth: Math.min(control.maximumButtonWidth, Math.max(control.idealButtonWidth, implicitWidth))
        Layout.maximumWidth: control.maximumButtonWidth
        text: control.value
        expanded: control.open
        font: AppFonts.font(12, Font.DemiBold, AppFonts.Rounded)
        textColor: AppPalette.ink
        chevronSize: 9
        chevronColor: Qt.rgba(0, 0, 0, 0.44)
        spacing: 8
        leftPadding: 12
        rightPadding: 12
        topPadding: 9
        bottomPadding: 9
        radius: 28
        fillColor: Qt.rgba(1, 1, 1, control.open ? 0.74 : 0.56)
        strokeColor: control.open ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.55)
                                  : Qt.rgba(1, 1, 1, 0.68)
        onClicked: control.toggled()
    }

    PopoverWindow {
        id: popover
        objectName: control.popoverName
        anchorItem: button
        open: control.open
        onDismissed: control.dismissed()

        readonly property real room: Math.max(160, (button.Screen.desktopAvailableHeight || 800) / 2 - 40)

        contentComponent: DropdownCard {
            id: card
            readonly property var languages: control.options()
            // Taller than the screen leaves below (or above) the button: the rows scroll.
            readonly property real naturalHeight: (languages.length + (control.offersAutomatic ? 1 : 0)) * 40
                                                  + (control.offersAutomatic ? 9 : 0) + 16
            fixedWidth: 236
            fixedHeight: naturalHeight > popover.room ? popover.room : -1
            shadowOpacity: 0.1
            revealsSelectedRow: true

            DropdownRow {
                objectName: "automaticLanguageRow"
                visible: control.offersAutomatic
                width: 220
                title: "自动识别"
                selected: control.automaticSelected
                font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                horizontalPadding: 12
                verticalPadding: 9
                onActivated: control.automaticChosen()
            }
            DropdownDivider {
                visible: control.offersAutomatic
            }
            Repeater {
                model: card.languages
                delegate: DropdownRow {
                    required property supportedTranslationLanguage modelData
                    required property int index
                    objectName: "languageRow" + index
                    width: 220
                    title: modelData.displayName
                    selected: !control.automaticSelected
                              && modelData.isSelectedFor(control.current, control.marksByIdentifierOnly)
                    font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                    horizontalPadding: 12
                    verticalPadding: 9
                    onActivated: control.rowChosen(index)
                }
            }
        }
    }
}
