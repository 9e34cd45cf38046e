import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.Design
import Quillorbit.ViewModel

// A footer's language pair (the lecture footer's, the question-and-answer
// bar's): the source and the target value button, each with its list, and
// between them an arrow or, where the pair can be swapped, the swap button,
// in a faint rounded container. The owner keeps the open flags and applies
// what the buttons ask; a choice arrives after its list has begun to close.
RoundedSurface {
    id: control

    required property supportedTranslationLanguage sourceLanguage
    required property supportedTranslationLanguage targetLanguage
    // Lists of supportedTranslationLanguage.
    required property var sourceOptions
    required property var targetOptions
    required property bool sourceOpen
    required property bool targetOpen
    property bool transparentMode: false
    // The lecture footer shortens names of more than five characters.
    property bool compactTitles: false
    // The swap button between the buttons instead of the arrow.
    property bool swappable: false
    property real outlineOpacity: 0.08
    // As wide as the pair must be for both titles to show whole (each
    // button takes half of what the arrow leaves).
    readonly property real widthForTitles: 2 * Math.max(sourcePicker.implicitWidth, targetPicker.implicitWidth) + 16
                                           + 2 * pair.spacing + pair.anchors.leftMargin + pair.anchors.rightMargin

    signal sourceToggled()
    signal sourceDismissed()
    signal sourceChosen(supportedTranslationLanguage language)
    signal targetToggled()
    signal targetDismissed()
    signal targetChosen(supportedTranslationLanguage language)
    signal swapRequested()

    objectName: "languagePairControl"
    implicitHeight: pair.implicitHeight + 12
    radius: 20
    antialiasing: true
    color: transparentMode ? "transparent" : Qt.rgba(0, 0, 0, 0.035)
    borderWidth: 1
    borderColor: Qt.rgba(0, 0, 0, transparentMode ? 0.18 : outlineOpacity)

    RowLayout {
        id: pair
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 8

        LectureLanguagePicker {
            id: sourcePicker
            objectName: "sourceLanguagePicker"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            compactTitle: control.compactTitles
            language: control.sourceLanguage
            options: control.sourceOptions
            transparentMode: control.transparentMode
            expanded: control.sourceOpen
            onClicked: control.sourceToggled()
            onDismissed: control.sourceDismissed()
            onChosen: language => control.sourceChosen(language)
        }
        SymbolIcon {
            visible: !control.swappable
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            name: "arrow.right"
            size: 13
            weight: Font.Black
        }
        T.AbstractButton {
            objectName: "swapLanguagesButton"
            visible: control.swappable
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            contentItem: SymbolIcon {
                name: "arrow.left.arrow.right"
                size: 14
                weight: Font.Medium
            }
            onClicked: control.swapRequested()
        }
        LectureLanguagePicker {
            id: targetPicker
            objectName: "targetLanguagePicker"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            compactTitle: control.compactTitles
            language: control.targetLanguage
            options: control.targetOptions
            transparentMode: control.transparentMode
            expanded: control.targetOpen
            onClicked: control.targetToggled()
            onDismissed: control.targetDismissed()
            onChosen: language => control.targetChosen(language)
        }
    }
}
