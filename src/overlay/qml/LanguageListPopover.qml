import QtQuick
import Quillorbit.Design
import Quillorbit.ViewModel

// A language control's list (the footers' pickers, the drama bar's pills):
// a popover holding a card `cardWidth` × `cardHeight` that scrolls, with one
// row per language of `options`, the current `language` checked, and where
// `leadingRowTitle` is given a row of another choice above them with a
// divider (the drama source list's automatic detection). A language row
// chooses its index, and once the popover has begun to close
// `languageChosen` hands the owner the language read from `options`; the
// leading row chooses a value of its own and arrives as `leadingRowChosen`.
PopoverWindow {
    id: list

    // A list of supportedTranslationLanguage.
    required property var options
    required property supportedTranslationLanguage language
    // Off where another row is the current choice (automatic detection).
    property bool marksLanguage: true
    property bool matchesIdentifierOnly: false
    property string rowNamePrefix: "languageRow_"
    property real cardWidth: 316
    property real cardHeight: 360
    property real shadowOpacity: 0.12
    property string leadingRowTitle
    property string leadingRowName
    property bool leadingRowSelected: false
    // What the leading row chooses: no index of the languages.
    readonly property int leadingRowValue: -1

    signal languageChosen(supportedTranslationLanguage language)
    signal leadingRowChosen()

    // The list may have changed since the click: an index past its end
    // chooses nothing.
    onChosen: value => {
        if (value === list.leadingRowValue)
            list.leadingRowChosen()
        else if (value >= 0 && value < list.options.length)
            list.languageChosen(list.options[value])
    }

    contentComponent: DropdownCard {
        fixedWidth: list.cardWidth
        fixedHeight: list.cardHeight
        shadowOpacity: list.shadowOpacity

        DropdownRow {
            objectName: list.leadingRowName
            visible: list.leadingRowTitle !== ""
            implicitWidth: list.cardWidth - 16
            title: list.leadingRowTitle
            selected: list.leadingRowSelected
            onActivated: list.choose(list.leadingRowValue)
        }
        DropdownDivider {
            visible: list.leadingRowTitle !== ""
        }
        Repeater {
            model: list.options
            DropdownRow {
                required property supportedTranslationLanguage modelData
                required property int index
                objectName: list.rowNamePrefix + modelData.id
                // The card's width less its padding.
                implicitWidth: list.cardWidth - 16
                title: modelData.displayName
                selected: list.marksLanguage && modelData.isSelectedFor(list.language, list.matchesIdentifierOnly)
                onActivated: list.choose(index)
            }
        }
    }
}
