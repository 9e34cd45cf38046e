import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// The one view of the overlay panel: the view of the current mode, built
// afresh when the mode changes (the view that leaves goes with its state),
// and the session chrome every mode shares: the end-of-session dialog, the
// audio alert and the alert of a history that could not be saved, each an
// alert window over the panel (the drama bar is too low to hold them). The
// view model's on-device translations run without a view here.
Item {
    id: root

    required property bool translucentSurfaces
    // The end-of-session flow: the dialog's answers and a failed save's text.
    required property SessionEndFlow sessionEnd
    readonly property OverlayRootController controller: OverlayRootController {
        viewModel: AppViewModel
    }
    readonly property int mode: controller.mode
    // Alerts raised while the panel is hidden wait for it to show.
    readonly property bool panelShown: Window.window !== null && Window.window.visible

    Loader {
        id: content
        objectName: "modeContent"
        anchors.fill: parent
        sourceComponent: root.mode === Modes.AppMode.drama ? dramaView
                       : root.mode === Modes.AppMode.lecture ? lectureView
                       : root.mode === Modes.AppMode.interview ? interviewView
                       : preDefenseView
    }

    Component {
        id: dramaView
        DramaSubtitleOverlayView {
            objectName: "dramaSubtitleOverlayView"
            translucentSurfaces: root.translucentSurfaces
        }
    }
    Component {
        id: lectureView
        LectureContainer {
            objectName: "lectureContainer"
            translucentSurfaces: root.translucentSurfaces
            controller: lectureOverlayView.controller

            LectureOverlayView {
                id: lectureOverlayView
                objectName: "lectureOverlayView"
                anchors.fill: parent
            }
        }
    }
    // The question-and-answer view of the interview and thesis-defence
    // modes; a change between the two builds a new instance.
    Component {
        id: interviewView
        Item {
            objectName: "interviewContainer"
            InterviewOverlayView {
                objectName: "interviewOverlayView"
                anchors.fill: parent
                translucentSurfaces: root.translucentSurfaces
            }
        }
    }
    Component {
        id: preDefenseView
        Item {
            objectName: "preDefenseContainer"
            PreDefenseOverlayView {
                objectName: "preDefenseOverlayView"
                anchors.fill: parent
                translucentSurfaces: root.translucentSurfaces
            }
        }
    }

    SessionEndAlert {
        objectName: "sessionEndDialog"
        parentWindow: root.Window.window
        open: root.panelShown && root.controller.showsHistorySaveConfirmation
        note: root.controller.sessionEndNote
        onTriggered: (index, role) => root.sessionEnd.answer(role)
    }

    AlertWindow {
        objectName: "audioInputAlert"
        parentWindow: root.Window.window
        open: root.panelShown && root.controller.showsOverlayAlert
        title: "音频输入异常"
        message: root.controller.overlayAlertMessage
        buttons: [{ text: "知道了", role: Alerts.ButtonRole.cancel }]
        onTriggered: root.controller.dismissOverlayAlert()
    }

    // A history that could not be saved: the session goes on, and the
    // overlay says why (the main window, where the view model reports it,
    // is minimised).
    AlertWindow {
        objectName: "saveFailureAlert"
        parentWindow: root.Window.window
        open: root.panelShown && root.sessionEnd.showsSaveFailure
        title: root.sessionEnd.saveFailure
        message: root.sessionEnd.saveFailureAdvice
        buttons: [{ text: "知道了", role: Alerts.ButtonRole.cancel }]
        onTriggered: root.sessionEnd.acknowledgeSaveFailure()
    }
}
