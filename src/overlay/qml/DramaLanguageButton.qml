import QtQuick
import Quillorbit.Design
import Quillorbit.ViewModel

// A language pill of the drama bar with its list in a popover under it
// (300 × 340, scrolling), the source list with automatic detection as its
// first row. The owner keeps the open flag; a choice arrives through
// `languageChosen` or `automaticChosen` after the popover has begun to close.
Item {
    id: button

    required property string text
    required property real labelWidth
    required property bool expanded
    required property string tooltip
    required property bool translucentSurfaces
    // A list of supportedTranslationLanguage, and the one checked where
    // `marksLanguage`.
    required property var options
    required property supportedTranslationLanguage language
    property bool marksLanguage: true
    property string rowNamePrefix
    // The "自动识别" row and its divider above the languages.
    property bool offersAutomatic: false
    property bool automaticSelected: false
    // Where the tooltip ends at the right, in this item: the owner finds it
    // a place in the controls' row that covers no control.
    property real tooltipRight: -6
    // Or just above the pill, ending at its right, where that covers nothing.
    property bool tooltipAbove: false
    readonly property real tooltipWidth: tip.implicitWidth
    readonly property real tooltipHeight: tip.implicitHeight

    signal clicked()
    signal dismissed()
    signal languageChosen(supportedTranslationLanguage language)
    signal automaticChosen()

    // The pill is as wide as its label width, whatever its text: the bar
    // lays out that width, so the next control never lies under it.
    implicitWidth: pill.width
    implicitHeight: pill.implicitHeight

    CapsuleChip {
        id: pill
        objectName: "pill"
        width: button.labelWidth
        text: button.text
        expanded: button.expanded
        font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
        textColor: AppPalette.ink
        spacing: 8
        leftPadding: 12
        rightPadding: 12
        topPadding: 9
        bottomPadding: 9
        radius: 22
        chevronSize: 9
        chevronColor: Qt.rgba(0, 0, 0, 0.42)
        fillColor: Qt.rgba(1, 1, 1, !button.translucentSurfaces ? 1 : button.expanded ? 0.82 : 0.66)
        strokeColor: button.expanded ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.52)
                                     : Qt.rgba(1, 1, 1, 0.72)
        hoverEnabled: true
        onClicked: button.clicked()

        // Level with the pill, in the controls' own row, or above it where
        // the subtitles the student is reading leave room.
        DramaRowTooltip {
            id: tip
            objectName: button.objectName + "Tooltip"
            visible: pill.hovered
            text: button.tooltip
            x: button.tooltipAbove ? pill.width - implicitWidth : button.tooltipRight - implicitWidth
            y: button.tooltipAbove ? -implicitHeight - 4 : Math.round((pill.height - implicitHeight) / 2)
        }
    }

    LanguageListPopover {
        id: popover
        objectName: button.objectName + "Popover"
        anchorItem: pill
        open: button.expanded
        options: button.options
        language: button.language
        marksLanguage: button.marksLanguage
        matchesIdentifierOnly: true
        rowNamePrefix: button.rowNamePrefix
        cardWidth: 300
        cardHeight: 340
        leadingRowTitle: button.offersAutomatic ? "自动识别" : ""
        leadingRowName: "automaticRow"
        leadingRowSelected: button.automaticSelected
        onDismissed: button.dismissed()
        onLanguageChosen: language => button.languageChosen(language)
        onLeadingRowChosen: button.automaticChosen()
    }
}
