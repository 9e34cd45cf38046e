import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// Lecture mode's view: the header, the live bilingual feed with the summary
// and to-do panel at its right (or only the tab that brings the panel back),
// and the footer with the session controls and pickers. It paints no
// background: the overlay's lecture container behind it does. Its local
// state (which dropdown is open, whether the panel shows, whether the feed
// follows) lasts while it stays in the overlay.
Item {
    id: view

    readonly property bool transparentMode: AppViewModel.isLectureTransparentModeEnabled
    property bool showsSummaryPanel: true
    // The footer's lists; opening the audio list closes the language lists,
    // opening a language list closes the other one.
    property bool showsAudioInputPicker: false
    property bool showsSourceLanguagePicker: false
    property bool showsTargetLanguagePicker: false
    readonly property real summaryPanelWidth: Math.min(336, Math.max(268, 0.3 * width))
    readonly property alias feed: feed
    readonly property alias footer: footer

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        LectureHeader {
            objectName: "lectureHeader"
            Layout.fillWidth: true
            Layout.bottomMargin: 14
            statusText: AppViewModel.runtimeStatusText
            summaryGenerating: AppViewModel.isLectureSummaryGenerating
            pinned: AppViewModel.isOverlayPinned
            transparentMode: view.transparentMode
            onSummaryRequested: {
                view.showsSummaryPanel = true
                AppViewModel.generateLectureSummaryAndTodo()
            }
            onTransparencyToggled: AppViewModel.cycleLectureBackgroundTransparency()
            onPinToggled: AppViewModel.toggleOverlayPinned()
        }

        Item {
            id: band
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            LectureFeed {
                id: feed
                objectName: "lectureFeed"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: collapseHandle.visible ? collapseHandle.left : expandHandle.left
                anchors.rightMargin: 12
                model: AppViewModel.lectureItemsModel
                sourceLabel: AppViewModel.currentSourceLanguage.displayName
                targetLabel: AppViewModel.currentTargetLanguage.displayName
                transparentMode: view.transparentMode
            }

            LectureEdgeHandle {
                id: collapseHandle
                objectName: "summaryCollapseHandle"
                visible: view.showsSummaryPanel
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: summary.left
                anchors.rightMargin: 12
                symbol: "chevron.right"
                transparentMode: view.transparentMode
                onClicked: view.showsSummaryPanel = false
            }

            LectureSummaryPanel {
                id: summary
                objectName: "lectureSummaryPanel"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: view.summaryPanelWidth
                // Slides out to the trailing edge while fading; only the
                // switch animates, not a change of the band's size.
                property real reveal: view.showsSummaryPanel ? 1 : 0
                x: band.width - width + (1 - reveal) * (width + 12)
                opacity: reveal
                visible: reveal > 0
                transparentMode: view.transparentMode
                generating: AppViewModel.isLectureSummaryGenerating
                hasResult: AppViewModel.hasLectureSummaryResult
                result: AppViewModel.lectureSummaryResult
                statusText: AppViewModel.lectureSummaryStatusText
                onSummaryRequested: AppViewModel.generateLectureSummaryAndTodo()

                Behavior on reveal { NumberAnimation { duration: Motion.duration; easing.type: Motion.easing } }
            }

            LectureEdgeHandle {
                id: expandHandle
                objectName: "summaryExpandHandle"
                visible: !view.showsSummaryPanel
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                symbol: "chevron.left"
                transparentMode: view.transparentMode
                onClicked: view.showsSummaryPanel = true
            }
        }

        LectureFooter {
            id: footer
            objectName: "lectureFooter"
            Layout.fillWidth: true
            Layout.topMargin: 12
            primaryTitle: AppViewModel.currentSessionPrimaryActionTitle
            primaryFill: AppViewModel.currentSessionPrimaryActionFillColor
            primaryForeground: AppViewModel.currentSessionPrimaryActionForegroundColor
            transparentMode: view.transparentMode
            audioSource: AppViewModel.currentAudioInputSource
            sourceLanguage: AppViewModel.currentSourceLanguage
            targetLanguage: AppViewModel.currentTargetLanguage
            sourceOptions: AppViewModel.availableSourceLanguageOptions
            targetOptions: AppViewModel.availableTargetLanguageOptions
            showsAudioInputPicker: view.showsAudioInputPicker
            showsSourceLanguagePicker: view.showsSourceLanguagePicker
            showsTargetLanguagePicker: view.showsTargetLanguagePicker
            onAudioToggled: {
                view.showsSourceLanguagePicker = false
                view.showsTargetLanguagePicker = false
                view.showsAudioInputPicker = !view.showsAudioInputPicker
            }
            onAudioDismissed: view.showsAudioInputPicker = false
            onSourceToggled: {
                view.showsTargetLanguagePicker = false
                view.showsSourceLanguagePicker = !view.showsSourceLanguagePicker
            }
            onSourceDismissed: view.showsSourceLanguagePicker = false
            onTargetToggled: {
                view.showsSourceLanguagePicker = false
                view.showsTargetLanguagePicker = !view.showsTargetLanguagePicker
            }
            onTargetDismissed: view.showsTargetLanguagePicker = false
            onPrimaryClicked: AppViewModel.toggleSessionPause()
            onEndClicked: AppViewModel.requestStopSession()
            onAudioSourceChosen: source => AppViewModel.selectLectureAudioInputSource(source)
            onSourceLanguageChosen: language => AppViewModel.selectLectureSourceLanguage(language)
            onTargetLanguageChosen: language => AppViewModel.selectLectureTargetLanguage(language)
        }
    }
}
