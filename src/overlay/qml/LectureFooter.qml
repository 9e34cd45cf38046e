import QtQuick
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.Overlay

// The lecture view's footer. First row: the session's running time at the
// left, the primary session button and "结束" at the right. Second row: the
// audio-source chip at the left, the language pair at the right; each opens
// its dropdown in a popover below its control (above where the screen has
// no room below), at most one at a time.
ColumnLayout {
    id: footer

    required property string primaryTitle
    required property color primaryFill
    required property color primaryForeground
    required property bool transparentMode
    required property string audioSource
    required property var sourceLanguage
    required property var targetLanguage
    required property var sourceOptions
    required property var targetOptions
    property bool showsAudioInputPicker: false
    property bool showsSourceLanguagePicker: false
    property bool showsTargetLanguagePicker: false

    signal primaryClicked()
    signal endClicked()
    signal audioSourceChosen(string source)
    signal sourceLanguageChosen(string id)
    signal targetLanguageChosen(string id)

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        SessionDurationClock {
            objectName: "lectureDuration"
            spacing: 10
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
            onClicked: {
                footer.showsSourceLanguagePicker = false
                footer.showsTargetLanguagePicker = false
                footer.showsAudioInputPicker = !footer.showsAudioInputPicker
            }

            PopoverWindow {
                id: audioPopover
                objectName: "audioSourcePopover"
                anchorItem: audioChip
                open: footer.showsAudioInputPicker
                onDismissed: footer.showsAudioInputPicker = false
                onChosen: value => footer.audioSourceChosen(value)

                DropdownCard {
                    shadowOpacity: 0.1
                    Repeater {
                        model: AudioSourceText.sources
                        DropdownRow {
                            required property var modelData
                            objectName: "audioSourceRow_" + modelData.id
                            implicitWidth: 190
                            title: modelData.displayName
                            selected: modelData.id === footer.audioSource
                            font: AppFonts.font(13, Font.DemiBold, AppFonts.Rounded)
                            textColor: "black"
                            horizontalPadding: 12
                            verticalPadding: 9
                            radius: 12
                            onActivated: audioPopover.choose(modelData.id)
                        }
                    }
                }
            }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        Rectangle {
            objectName: "languagePairControl"
            // The row's room goes to the pair first, up to its widest: at
            // 226 each side fits a name of four characters.
            Layout.minimumWidth: 182
            Layout.preferredWidth: 226
            Layout.maximumWidth: 226
            implicitHeight: pair.implicitHeight + 12
            radius: 20
            antialiasing: true
            color: footer.transparentMode ? "transparent" : Qt.rgba(0, 0, 0, 0.035)
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, footer.transparentMode ? 0.18 : 0.08)

            RowLayout {
                id: pair
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                spacing: 8

                LectureLanguagePicker {
                    objectName: "sourceLanguagePicker"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    language: footer.sourceLanguage
                    options: footer.sourceOptions
                    transparentMode: footer.transparentMode
                    expanded: footer.showsSourceLanguagePicker
                    onClicked: {
                        footer.showsTargetLanguagePicker = false
                        footer.showsSourceLanguagePicker = !footer.showsSourceLanguagePicker
                    }
                    onDismissed: footer.showsSourceLanguagePicker = false
                    onChosen: id => footer.sourceLanguageChosen(id)
                }
                SymbolIcon {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    name: "arrow.right"
                    size: 13
                    weight: Font.Black
                }
                LectureLanguagePicker {
                    objectName: "targetLanguagePicker"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    language: footer.targetLanguage
                    options: footer.targetOptions
                    transparentMode: footer.transparentMode
                    expanded: footer.showsTargetLanguagePicker
                    onClicked: {
                        footer.showsSourceLanguagePicker = false
                        footer.showsTargetLanguagePicker = !footer.showsTargetLanguagePicker
                    }
                    onDismissed: footer.showsTargetLanguagePicker = false
                    onChosen: id => footer.targetLanguageChosen(id)
                }
            }
        }
    }
}
