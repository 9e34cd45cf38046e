import QtQuick
import Quillorbit.ViewModel
import Quillorbit.MainWindow

// The signed-out content: the header, the 登录/注册 switch, the body with
// the input rows and the mode's options, and the primary button with the
// busy and message lines; 424 points high in every mode and state where
// the window has the room. Lower (a screen lower than the form), the gaps
// between the sections give way first, 8 and 10 points down to 4, then the
// body's, down to `leastHeight`, so the primary button shows without
// scrolling. The sections do not clip, so the badge reaches into the gap
// below the header. Every other section holds its content: the action
// section is as tall as the button over the busy line, the body takes what
// is left, and the gaps between its rows give way (10 points down to 4) to
// fit it.
Item {
    id: form

    required property SetupWindowController controller

    readonly property real actionSectionHeight: Math.max(68, actionSection.neededHeight)
    readonly property real usualHeight: 424
    readonly property real leastHeight: 52 + 4 + 50 + 4 + body.leastHeight + 4 + actionSectionHeight
    readonly property real sectionGive: Math.max(0, Math.min(14, usualHeight - height))
    readonly property real headerGap: 8 - sectionGive * 4 / 14
    readonly property real switchGap: 8 - sectionGive * 4 / 14
    readonly property real actionGap: 10 - sectionGive * 6 / 14
    readonly property real bodySectionHeight: Math.max(body.leastHeight, Math.min(usualHeight, height) - 52 - headerGap - 50
                                                       - switchGap - actionGap - actionSectionHeight)

    readonly property bool registering: controller.authMode === SignIn.AuthMode.register_
    readonly property bool loading: AppViewModel.isAuthLoading === true
    readonly property string errorText: AppViewModel.errorText
    readonly property bool showsError: errorText !== ""
    readonly property string statusText: controller.registerVerificationStatusText
    readonly property bool showsStatus: !showsError && registering && statusText !== ""

    Column {
        width: parent.width
        spacing: 0

        SignInHeader {
            width: parent.width
        }

        Item { width: 1; height: form.headerGap }

        // The mode switch, at the leading edge; usable while a request runs.
        Item {
            width: parent.width
            height: 50

            AuthModeSwitch {
                mode: form.controller.authMode
                onChosen: mode => form.controller.authMode = mode
            }
        }

        Item { width: 1; height: form.switchGap }

        SignInBody {
            id: body
            width: parent.width
            height: form.bodySectionHeight
            controller: form.controller
            registering: form.registering
            loading: form.loading
        }

        Item { width: 1; height: form.actionGap }

        SignInActionSection {
            id: actionSection
            width: parent.width
            height: form.actionSectionHeight
            controller: form.controller
            registering: form.registering
            loading: form.loading
            message: form.showsError ? form.errorText : (form.showsStatus ? form.statusText : "")
            messageIsError: form.showsError
        }
    }
}
