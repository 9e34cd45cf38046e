import QtQuick
import Quillorbit.Design
import Quillorbit.Overlay

// The bottom bar's language pair: the footers' LanguagePairControl with the
// swap button, its lists below the buttons (one open at a time). A refused
// swap says why in a note above the container until the pair changes or the
// note is clicked: the main window's status line, where the view model
// reports it, is minimised during a session. The view's controller keeps
// the open flags and the refusal.
LanguagePairControl {
    id: control

    required property QuestionAnswerOverlayController controller

    implicitWidth: 256
    swappable: true
    outlineOpacity: 0.1
    sourceLanguage: controller.sourceLanguage
    targetLanguage: controller.targetLanguage
    sourceOptions: controller.sourceLanguageOptions
    targetOptions: controller.targetLanguageOptions
    sourceOpen: controller.showsSourceLanguagePicker
    targetOpen: controller.showsTargetLanguagePicker
    onSourceToggled: controller.togglePicker(Pickers.OverlayPicker.sourceLanguage)
    onSourceDismissed: controller.dismissPicker(Pickers.OverlayPicker.sourceLanguage)
    onTargetToggled: controller.togglePicker(Pickers.OverlayPicker.targetLanguage)
    onTargetDismissed: controller.dismissPicker(Pickers.OverlayPicker.targetLanguage)
    onSourceChosen: language => controller.selectSourceLanguage(language)
    onTargetChosen: language => controller.selectTargetLanguage(language)
    onSwapRequested: controller.swapLanguages()

    // Above the container, over the answer panel's lower edge.
    RoundedSurface {
        objectName: "swapRefusalNote"
        visible: control.controller.showsSwapRefusal
        z: 30
        anchors.bottom: parent.top
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(300, note.implicitWidth + 24)
        height: note.implicitHeight + 14
        radius: 12
        antialiasing: true
        color: Qt.rgba(1, 0.96, 0.96, 1)
        borderWidth: 1
        borderColor: Qt.rgba(0.93, 0.2, 0.28, 0.35)

        Text {
            id: note
            objectName: "swapRefusalText"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            text: control.controller.swapRefusal
            font: AppFonts.font(12, Font.Medium, AppFonts.Rounded)
            color: Qt.rgba(0.75, 0.12, 0.2, 1)
            wrapMode: Text.Wrap
        }

        TapHandler {
            onTapped: control.controller.dismissSwapRefusal()
        }
    }
}
