import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.MainWindow
import Quillorbit.Sheets

// The main window's root view: the window background, the switch between
// the sign-in form and the signed-in screen, and the in-window dialogs
// stacked by z over it (each a dimming layer that blocks everything below),
// the two alerts and the two preparation sheets. Its state and flows live in
// `controller`, made by the application for this window.
Item {
    id: root

    required property SetupWindowController controller
    required property Window window

    readonly property bool signedIn: AppViewModel.isSignedIn === true
    readonly property bool showsLegalDocument: controller.showsLegalDocument
    // The window follows these through its chrome configurator.
    readonly property size windowContentSize: showsLegalDocument ? Qt.size(560, 560) : Qt.size(460, 452)
    readonly property size minimumWindowContentSize: showsLegalDocument ? Qt.size(520, 520) : Qt.size(430, 452)

    clip: true

    // The content comes on screen whenever the window is shown (closing hides it).
    Connections {
        target: root.window
        function onVisibleChanged() {
            if (root.window.visible)
                root.controller.handleAppear()
            else
                root.controller.handleDisappear()
        }
    }
    Component.onDestruction: controller.handleDisappear()

    WindowPanelBackground {
        anchors.fill: parent
    }

    // On a screen lower than the sign-in form (1366 × 768 at 1.8) the form
    // gives way and then scrolls, its bar showing, so every control and message is reachable;
    // a field that takes the focus is scrolled into view. The signed-in
    // screen tightens to the height it has instead.
    Flickable {
        id: contentScroller
        objectName: "contentScroller"
        anchors.fill: parent
        contentWidth: width
        // The form gives way down to its least height before it scrolls.
        // The form gives way down to its least height before it scrolls,
        // its margins from 16 and 12 points to 8 where the window is lower
        // than the form.
        readonly property bool low: height < root.windowContentSize.height
        readonly property real topMargin: low ? 8 : 16
        readonly property real margins: low ? 16 : 28
        contentHeight: root.signedIn ? height : Math.max(height, authSlide.item ? (authSlide.item as SignInForm).leastHeight + margins
                                                                                 : root.windowContentSize.height)
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        T.ScrollBar.vertical: StyledScrollBar {
            policy: contentScroller.interactive ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
        }

        function reveal(item) {
            let inside = item
            while (inside && inside !== contentSwitch)
                inside = inside.parent
            // The first field takes the focus as the window shows, before the
            // window gives the view its height: scrolled then, the form
            // opened at its end, its top under the window buttons.
            if (!interactive || height <= 0 || !inside)
                return
            const top = item.mapToItem(contentItem, 0, 0).y - 8
            const bottom = top + item.height + 16
            if (top < contentY)
                contentY = Math.max(0, top)
            else if (bottom > contentY + height)
                contentY = Math.min(contentHeight - height, bottom - height)
        }

        Connections {
            target: root.window
            function onActiveFocusItemChanged() { contentScroller.reveal(root.window.activeFocusItem) }
        }

        // The content switch: one side at a time, the form leaving to the right
        // as the signed-in screen comes in from the right, and the mirror on sign-out.
        Item {
            id: contentSwitch
            objectName: "contentSwitch"
            x: 18
            y: contentScroller.topMargin
            width: contentScroller.width - 36
            height: contentScroller.contentHeight - contentScroller.margins

            ContentSlide {
                id: authSlide
                objectName: "authContentSlide"
                shown: !root.signedIn
                enterEdge: -1
                sourceComponent: SignInForm {
                    objectName: "authContent"
                    controller: root.controller
                }
            }

            ContentSlide {
                objectName: "signedInContentSlide"
                shown: root.signedIn
                enterEdge: 1
                sourceComponent: SignedInContent {
                    controller: root.controller
                }
            }
        }
    }

    // The permission sheet; its view draws its own card. It comes and goes
    // scaling from 0.98 and fading; while it goes, its buttons are off.
    DimmingLayer {
        id: permissionLayer
        objectName: "permissionSheetLayer"

        readonly property bool shows: AppViewModel.showsPermissionSheet === true
        property real revealed: shows ? 1 : 0
        Behavior on revealed {
            NumberAnimation { duration: Motion.duration; easing.type: Motion.easing }
        }

        z: 10
        visible: revealed > 0
        opacity: revealed
        dimOpacity: 0.28
        sidePadding: 10
        maximumContentWidth: width

        // Built while it shows: the idle window carries none of it.
        Loader {
            width: parent.width
            height: permissionLayer.height - 24
            active: permissionLayer.visible
            sourceComponent: PermissionSheetView {
                objectName: "permissionSheet"
                enabled: permissionLayer.shows
                scale: 0.98 + 0.02 * permissionLayer.revealed
            }
        }
    }

    // The dialogs below are built while they show, as the permission sheet:
    // their state lives in the controller.
    DimmingLayer {
        id: forgotPasswordLayer
        objectName: "forgotPasswordLayer"
        z: 15
        visible: root.controller.showsForgotPasswordDialog
        dimOpacity: 0.2
        maximumContentWidth: 420
        verticalPadding: 10

        Loader {
            id: forgotPassword
            width: parent.width
            active: parent.visible
            // With its status or error line it is taller than the window
            // would hold: its gaps give way.
            sourceComponent: OverlayPanel {
                objectName: "forgotPasswordPanel"
                padding: 24
                height: Math.min(implicitHeight, forgotPasswordLayer.maximumContentHeight)
                // The layer's first field while the panel is built, null again after.
                Binding {
                    target: forgotPasswordLayer
                    property: "initialFocusItem"
                    value: forgotPasswordContent.firstField
                }

                ForgotPasswordContent {
                    id: forgotPasswordContent
                    controller: root.controller
                }
            }
        }
    }

    DimmingLayer {
        objectName: "loginTurnstileLayer"
        z: 18
        visible: root.controller.showsLoginTurnstileDialog
        dimOpacity: 0.18
        maximumContentWidth: 400

        OverlayPanel {
            objectName: "loginTurnstilePanel"
            padding: 22

            // The widget page loads only while the dialog shows.
            Loader {
                Layout.fillWidth: true
                active: root.controller.showsLoginTurnstileDialog
                sourceComponent: LoginTurnstileContent {
                    controller: root.controller
                }
            }
        }
    }

    DimmingLayer {
        objectName: "legalDocumentLayer"
        z: 19
        visible: root.showsLegalDocument
        dimOpacity: 0.2
        maximumContentWidth: 520

        Loader {
            width: parent.width
            active: parent.visible
            sourceComponent: OverlayPanel {
                objectName: "legalDocumentPanel"
                padding: 22

                LegalDocumentContent {
                    controller: root.controller
                }
            }
        }
    }

    // A required update covers everything and cannot be closed.
    DimmingLayer {
        objectName: "requiredUpdateLayer"
        z: 20
        visible: AppViewModel.showsRequiredUpdatePrompt
        dimOpacity: 0.24
        maximumContentWidth: 460

        Loader {
            width: parent.width
            active: parent.visible
            sourceComponent: OverlayPanel {
                objectName: "requiredUpdatePanel"
                padding: 28

                RequiredUpdateContent {
                    controller: root.controller
                }
            }
        }
    }

    SetupWindowAlerts {
        window: root.window
    }

    // Each presentation starts from fresh sheet state (the loaders); Escape
    // and the window manager's close take the sheet's own close path. A
    // sheet hidden with the main window lives on, so a preparation it
    // submitted still closes it and starts the session. Each sheet window is
    // built when it first opens.
    FirstUseLoader {
        wanted: root.controller.showsPreparationSheet
        sourceComponent: SheetWindow {
            objectName: "preparationSheet"
            parentWindow: root.window
            open: root.window.visible && root.controller.showsPreparationSheet
            sheetWidth: 520
            sheetHeight: root.controller.preparationSheetMode === Modes.AppMode.pre ? 520 : 560
            onCloseRequested: {
                if (preparationSheetContent.item)
                    (preparationSheetContent.item as ModePreparationSheetView).closeSheet()
                else
                    root.controller.closePreparationSheet()
            }

            Loader {
                id: preparationSheetContent
                anchors.fill: parent
                active: root.controller.showsPreparationSheet
                sourceComponent: ModePreparationSheetView {
                    mode: root.controller.preparationSheetMode
                    onDismissRequested: root.controller.closePreparationSheet()
                }
            }
        }
    }

    FirstUseLoader {
        wanted: root.controller.showsReusablePreparationSheet
        sourceComponent: SheetWindow {
            objectName: "reusablePreparationSheet"
            parentWindow: root.window
            open: root.window.visible && root.controller.showsReusablePreparationSheet
            sheetWidth: 520
            // As tall as its content: the summary is short, and a fixed
            // height left empty room under the buttons.
            sheetHeight: reusablePreparationSheetContent.item
                         ? Math.ceil((reusablePreparationSheetContent.item as ReusablePreparationSheetView).naturalHeight) : 470
            onCloseRequested: {
                if (reusablePreparationSheetContent.item)
                    (reusablePreparationSheetContent.item as ReusablePreparationSheetView).closeSheet()
                else
                    root.controller.closeReusablePreparationSheet()
            }

            Loader {
                id: reusablePreparationSheetContent
                anchors.fill: parent
                active: root.controller.showsReusablePreparationSheet
                sourceComponent: ReusablePreparationSheetView {
                    mode: root.controller.reusablePreparationSheetMode
                    onDismissRequested: root.controller.closeReusablePreparationSheet()
                    onReplaceMaterials: root.controller.replaceMaterials(mode)
                }
            }
        }
    }
}
