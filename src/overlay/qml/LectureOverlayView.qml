import QtQuick
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// Lecture mode's view: the header, the live bilingual feed with the summary
// and to-do panel at its right (or only the tab that brings the panel back),
// and the footer with the session controls and pickers. It paints no
// background: the overlay's lecture container behind it does. Its state
// (which dropdown is open, whether the panel shows) is its controller's, and
// lasts, with whether the feed follows, while it stays in the overlay.
Item {
    id: view

    readonly property LectureOverlayController controller: LectureOverlayController {
        viewModel: AppViewModel
    }
    readonly property bool transparentMode: controller.transparentMode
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
            statusText: view.controller.statusText
            summaryGenerating: view.controller.isSummaryGenerating
            pinned: view.controller.isOverlayPinned
            transparentMode: view.transparentMode
            onSummaryRequested: view.controller.generateSummary()
            onTransparencyToggled: view.controller.cycleBackgroundTransparency()
            onPinToggled: view.controller.toggleOverlayPinned()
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
                model: view.controller.itemsModel
                sourceLabel: view.controller.sourceLanguage.displayName
                targetLabel: view.controller.targetLanguage.displayName
                transparentMode: view.transparentMode
            }

            LectureEdgeHandle {
                id: collapseHandle
                objectName: "summaryCollapseHandle"
                visible: view.controller.showsSummaryPanel
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: summary.left
                anchors.rightMargin: 12
                symbol: "chevron.right"
                transparentMode: view.transparentMode
                onClicked: view.controller.setSummaryPanelShown(false)
            }

            LectureSummaryPanel {
                id: summary
                objectName: "lectureSummaryPanel"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: view.summaryPanelWidth
                // Slides out to the trailing edge while fading; only the
                // switch animates, not a change of the band's size.
                property real reveal: view.controller.showsSummaryPanel ? 1 : 0
                x: band.width - width + (1 - reveal) * (width + 12)
                opacity: reveal
                visible: reveal > 0
                transparentMode: view.transparentMode
                generating: view.controller.isSummaryGenerating
                hasResult: view.controller.hasSummaryResult
                result: view.controller.summaryResult
                statusText: view.controller.summaryStatusText
                onSummaryRequested: view.controller.generateSummary()

                Behavior on reveal { NumberAnimation { duration: Motion.duration; easing.type: Motion.easing } }
            }

            LectureEdgeHandle {
                id: expandHandle
                objectName: "summaryExpandHandle"
                visible: !view.controller.showsSummaryPanel
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                symbol: "chevron.left"
                transparentMode: view.transparentMode
                onClicked: view.controller.setSummaryPanelShown(true)
            }
        }

        LectureFooter {
            id: footer
            objectName: "lectureFooter"
            Layout.fillWidth: true
            Layout.topMargin: 12
            durationText: view.controller.sessionDurationText
            primaryTitle: view.controller.primaryActionTitle
            primaryFill: view.controller.primaryActionFillColor
            primaryForeground: view.controller.primaryActionForegroundColor
            transparentMode: view.transparentMode
            audioSource: view.controller.audioInputSource
            sourceLanguage: view.controller.sourceLanguage
            targetLanguage: view.controller.targetLanguage
            sourceOptions: view.controller.sourceLanguageOptions
            targetOptions: view.controller.targetLanguageOptions
            showsAudioInputPicker: view.controller.showsAudioInputPicker
            showsSourceLanguagePicker: view.controller.showsSourceLanguagePicker
            showsTargetLanguagePicker: view.controller.showsTargetLanguagePicker
            onAudioToggled: view.controller.togglePicker(Pickers.OverlayPicker.audioInput)
            onAudioDismissed: view.controller.dismissPicker(Pickers.OverlayPicker.audioInput)
            onSourceToggled: view.controller.togglePicker(Pickers.OverlayPicker.sourceLanguage)
            onSourceDismissed: view.controller.dismissPicker(Pickers.OverlayPicker.sourceLanguage)
            onTargetToggled: view.controller.togglePicker(Pickers.OverlayPicker.targetLanguage)
            onTargetDismissed: view.controller.dismissPicker(Pickers.OverlayPicker.targetLanguage)
            onPrimaryClicked: view.controller.toggleSessionPause()
            onEndClicked: view.controller.requestStopSession()
            onAudioSourceChosen: source => view.controller.selectAudioInputSource(source)
            onSourceLanguageChosen: language => view.controller.selectSourceLanguage(language)
            onTargetLanguageChosen: language => view.controller.selectTargetLanguage(language)
        }
    }
}
