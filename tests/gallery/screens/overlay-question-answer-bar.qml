import QtQuick
import QtQuick.Layouts
import Quillorbit.App
import Quillorbit.Overlay

// The question-and-answer card's answer-length chip and bottom bar on a
// white card of the overlay's smallest width (780), on a stand-in view that
// keeps the flags, in the mode of the preferences.
Item {
    id: root
    property string galleryState: "new-session"
    width: 780
    height: 460

    Rectangle {
        anchors.fill: parent
        color: "#3a4a63"
    }

    Rectangle {
        id: view
        objectName: "questionAnswerStandIn"
        property string mode: AppViewModel.preferences.mode
        property bool showsHistoryPanel: true
        property bool showsSourceLanguagePicker: false
        property bool showsTargetLanguagePicker: false
        property bool showsAudioInputPicker: false
        property bool showsAnswerLengthPicker: false

        anchors.fill: parent
        radius: 20
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.08)

        RowLayout {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 14
            height: 40
            spacing: 8
            Text {
                text: view.mode === "pre" ? "答辩模式" : "面试模式"
                font.pixelSize: 19
                font.weight: Font.Black
            }
            Item { Layout.fillWidth: true }
            QuestionAnswerLengthPicker {
                overlay: view
                mode: view.mode
            }
        }
        Rectangle {
            objectName: "historyColumn"
            visible: view.showsHistoryPanel
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 66
            width: 240
            height: parent.height - 66 - 80
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.03)
        }
        QuestionAnswerBottomBar {
            objectName: "bottomBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 14
            overlay: view
            mode: view.mode
        }
    }
}
