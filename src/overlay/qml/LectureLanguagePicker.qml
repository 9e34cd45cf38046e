import QtQuick
import Quillorbit.Design
import Quillorbit.Overlay
import Quillorbit.ViewModel

// One side of a footer's language pair (the lecture footer's, the
// question-and-answer bottom bar's): the language's name on a rounded value
// button, shortened in the lecture footer (`compactTitle`) and otherwise cut
// at its end, and its list in a popover below it (316 × 360, scrolling) with
// the current language checked. The owner keeps the open flag; a choice
// arrives through `chosen` after the popover has begun to close.
CapsuleChip {
    id: picker

    required property supportedTranslationLanguage language
    // The view model's list of languages (a list of supportedTranslationLanguage).
    required property var options
    property bool transparentMode: false
    property bool compactTitle: true
    property alias popover: popover

    signal chosen(supportedTranslationLanguage language)
    signal dismissed()

    text: compactTitle ? LectureOverlayText.compactFooterLanguageTitle(language.displayName) : language.displayName
    font: AppFonts.font(13, Font.Medium)
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    radius: 16
    fillColor: transparentMode ? "transparent" : Qt.rgba(1, 1, 1, expanded ? 0.92 : 0.78)
    strokeColor: Qt.rgba(0, 0, 0, expanded ? 0.20 : (transparentMode ? 0.18 : 0.08))
    z: expanded ? 20 : 0

    LanguageListPopover {
        id: popover
        objectName: picker.objectName + "Popover"
        anchorItem: picker
        open: picker.expanded
        options: picker.options
        language: picker.language
        shadowOpacity: 0.1
        onDismissed: picker.dismissed()
        onLanguageChosen: language => picker.chosen(language)
    }
}
