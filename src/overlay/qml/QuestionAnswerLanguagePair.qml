import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// The bottom bar's language pair: the source and target value buttons, each
// with its list below it (one open at a time), and the swap button between
// them, in a faint rounded container. A refused swap says why in a note
// above the container until the pair changes or the note is clicked: the
// main window's status line, where the view model reports it, is
// minimised during a session.
Rectangle {
    id: control

    // The view that keeps the open flags.
    property Item overlay
    // The last refused swap's reason, and the pair it was refused for.
    property string refusal
    property string refusedPair
    readonly property string currentPair: (AppViewModel.currentSourceLanguage?.id ?? "") + ">"
                                          + (AppViewModel.currentTargetLanguage?.id ?? "")
    readonly property bool showsRefusal: refusal !== "" && refusedPair === currentPair

    objectName: "languagePairControl"
    implicitWidth: 256
    implicitHeight: pair.implicitHeight + 12
    radius: 20
    antialiasing: true
    color: Qt.rgba(0, 0, 0, 0.035)
    border.width: 1
    border.color: Qt.rgba(0, 0, 0, 0.1)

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
            compactTitle: false
            language: AppViewModel.currentSourceLanguage
            options: AppViewModel.availableSourceLanguageOptions
            expanded: control.overlay !== null && control.overlay.showsSourceLanguagePicker
            onClicked: {
                control.overlay.showsTargetLanguagePicker = false
                control.overlay.showsSourceLanguagePicker = !control.overlay.showsSourceLanguagePicker
            }
            onDismissed: control.overlay.showsSourceLanguagePicker = false
            onChosen: id => AppViewModel.selectCurrentModeSourceLanguage(id)
        }
        T.AbstractButton {
            objectName: "swapLanguagesButton"
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            contentItem: SymbolIcon {
                name: "arrow.left.arrow.right"
                size: 14
                weight: Font.Medium
            }
            onClicked: {
                control.refusedPair = control.currentPair
                control.refusal = AppViewModel.swapCurrentModeLanguages()
            }
        }
        LectureLanguagePicker {
            objectName: "targetLanguagePicker"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            compactTitle: false
            language: AppViewModel.currentTargetLanguage
            options: AppViewModel.availableTargetLanguageOptions
            expanded: control.overlay !== null && control.overlay.showsTargetLanguagePicker
            onClicked: {
                control.overlay.showsSourceLanguagePicker = false
                control.overlay.showsTargetLanguagePicker = !control.overlay.showsTargetLanguagePicker
            }
            onDismissed: control.overlay.showsTargetLanguagePicker = false
            onChosen: id => AppViewModel.selectCurrentModeTargetLanguage(id)
        }
    }

    // Above the container, over the answer panel's lower edge.
    Rectangle {
        objectName: "swapRefusalNote"
        visible: control.showsRefusal
        z: 30
        anchors.bottom: parent.top
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(300, note.implicitWidth + 24)
        height: note.implicitHeight + 14
        radius: 12
        antialiasing: true
        color: Qt.rgba(1, 0.96, 0.96, 1)
        border.width: 1
        border.color: Qt.rgba(0.93, 0.2, 0.28, 0.35)

        Text {
            id: note
            objectName: "swapRefusalText"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            text: control.refusal
            font: AppFonts.font(12, Font.Medium, AppFonts.Rounded)
            color: Qt.rgba(0.75, 0.12, 0.2, 1)
            wrapMode: Text.Wrap
        }

        TapHandler {
            onTapped: control.refusal = ""
        }
    }
}
