import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Overlay
import Quillorbit.ViewModel

// The lecture view's footer. First row: the session's running time at the
// left, the primary session button and "结束" at the right. Second row: the
// audio-source chip at the left, the language pair at the right; each opens
// its dropdown in a popover below its control (above where the screen has
// no room below). The view's controller keeps the open flags; the controls ask it
// through the signals.
ColumnLayout {
    id: footer

    // The session's running time.
    required property string durationText
    required property string primaryTitle
    required property color primaryFill
    required property color primaryForeground
    required property bool transparentMode
    required property int audioSource
    required property supportedTranslationLanguage sourceLanguage
    required property supportedTranslationLanguage targetLanguage
    required property var sourceOptions
    required property var targetOptions
    required property bool showsAudioInputPicker
    required property bool showsSourceLanguagePicker
    required property bool showsTargetLanguagePicker

    signal primaryClicked()
    signal endClicked()
    signal audioToggled()
    signal audioDismissed()
    signal audioSourceChosen(int source)
    signal sourceToggled()
    signal sourceDismissed()
    signal targetToggled()
    signal targetDismissed()
    signal sourceLanguageChosen(supportedTranslationLanguage language)
    signal targetLanguageChosen(supportedTranslationLanguage language)

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        SessionClock {
            objectName: "lectureDuration"
            spacing: 10
            text: footer.durationText
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 10 }
        Row {
            spacing: 8
            CapsuleActionButton {
                objectName: "lecturePrimaryButton"
                text: footer.primaryTitle
                fillColor: footer.primaryFill
                foregroundColor: footer.primaryForeground
                fillOpacity: 1
                pressedFillOpacity: 1
                pressedScale: 1
                strokeColor: Qt.rgba(0, 0, 0, footer.transparentMode ? 0.18 : 0)
                onClicked: footer.primaryClicked()
            }
            CapsuleActionButton {
                objectName: "lectureEndButton"
                text: "结束"
                fillColor: footer.transparentMode ? "transparent" : Qt.rgba(0.95, 0.23, 0.31, 1)
                foregroundColor: footer.transparentMode ? "black" : "white"
                fillOpacity: 1
                pressedFillOpacity: 1
                pressedScale: 1
                strokeColor: Qt.rgba(0, 0, 0, footer.transparentMode ? 0.18 : 0)
                onClicked: footer.endClicked()
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        CapsuleChip {
            id: audioChip
            objectName: "audioSourceChip"
            text: AudioSourceText.displayName(footer.audioSource)
            expanded: footer.showsAudioInputPicker
            fillColor: footer.transparentMode ? "transparent" : Qt.rgba(0, 0, 0, 0.04)
            strokeColor: Qt.rgba(0, 0, 0, footer.transparentMode ? 0.18 : 0.10)
            onClicked: footer.audioToggled()

            PopoverWindow {
                id: audioPopover
                objectName: "audioSourcePopover"
                anchorItem: audioChip
                open: footer.showsAudioInputPicker
                onDismissed: footer.audioDismissed()
                onChosen: value => footer.audioSourceChosen(value)

                contentComponent: DropdownCard {
                    shadowOpacity: 0.1
                    Repeater {
                        model: AudioSourceText.sources
                        DropdownRow {
                            required property menuOption modelData
                            objectName: "audioSourceRow_" + modelData.name
                            implicitWidth: 190
                            title: modelData.displayName
                            selected: modelData.value === footer.audioSource
                            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                            textColor: "black"
                            horizontalPadding: 12
                            verticalPadding: 9
                            radius: 12
                            onActivated: audioPopover.choose(modelData.value)
                        }
                    }
                }
            }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        LanguagePairControl {
            id: languagePair
            // The row's room goes to the pair first, up to its widest: at
            // 226 each side fits a name of four characters, and wider where a
            // shortened name ("加泰罗尼...") needs it, so it shows whole.
            Layout.minimumWidth: 182
            Layout.preferredWidth: Math.max(226, languagePair.widthForTitles)
            Layout.maximumWidth: Math.max(226, languagePair.widthForTitles)
            compactTitles: true
            transparentMode: footer.transparentMode
            sourceLanguage: footer.sourceLanguage
            targetLanguage: footer.targetLanguage
            sourceOptions: footer.sourceOptions
            targetOptions: footer.targetOptions
            sourceOpen: footer.showsSourceLanguagePicker
            targetOpen: footer.showsTargetLanguagePicker
            onSourceToggled: footer.sourceToggled()
            onSourceDismissed: footer.sourceDismissed()
            onSourceChosen: language => footer.sourceLanguageChosen(language)
            onTargetToggled: footer.targetToggled()
            onTargetDismissed: footer.targetDismissed()
            onTargetChosen: language => footer.targetLanguageChosen(language)
        }
    }
}
