import QtQuick
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// Drama mode: live subtitles over the user's video, the newest sentence of
// what is heard over the newest sentence of its translation, with two
// placeholder lines while there is none. The control bar comes up while the
// pointer is over the bar, the session is paused or a language list is open.
Item {
    id: view

    required property bool translucentSurfaces
    readonly property DramaOverlayController controller: DramaOverlayController {
        viewModel: AppViewModel
    }

    property bool isHoveringControls: false
    readonly property bool shouldShowControls: controller.isSessionPaused || isHoveringControls || controller.isPickerOpen

    readonly property real subtitleScale: controller.subtitleScale
    readonly property color subtitleColor: controller.subtitleColor
    readonly property color subtitleShadowColor: controller.subtitleColorStyle === OverlayStyles.DramaSubtitleColorStyle.black
                                                 ? Qt.rgba(1, 1, 1, 0.45) : Qt.rgba(0, 0, 0, 0.68)
    readonly property real lineSpacing: Math.max(6, height * 0.05)
    readonly property real endPadding: Math.max(12, height * 0.18)
    // While the controls show, the lines keep to the room they leave (above
    // the bottom row, clear of the top-right pair), so no control covers them.
    readonly property bool controlsShown: controls.visible
    readonly property real restingSidePadding: Math.max(28, width * 0.05)
    readonly property real sidePadding: Math.max(restingSidePadding, controlsShown ? controls.subtitleSideInset : 0)
    // The session's notice, while it shows, keeps the band at the top to itself.
    readonly property real noticeBand: sessionNotice.visible ? Math.ceil(sessionNotice.y + sessionNotice.height) + 2 : 0
    readonly property real roomTop: controlsShown ? noticeBand : 0
    readonly property real roomHeight: controlsShown ? Math.max(0, controls.subtitleBottom - noticeBand) : height
    // Whole pixels: Qt drops the "…" of a cut line laid out in a fractional width.
    readonly property real lineWidth: Math.floor(width - 2 * sidePadding)

    DramaSubtitleSource {
        id: subtitles
        hasCurrentItem: view.controller.hasSubtitleItem
        currentItem: view.controller.subtitleItem
        history: view.controller.subtitleHistory
        sessionPaused: view.controller.isSessionPaused
    }

    // The pointer anywhere over the bar, also where no text is drawn.
    HoverHandler {
        onHoveredChanged: view.isHoveringControls = hovered
    }

    // How the two lines fit the bar: shrinking, then shortened, never cut;
    // while the controls show, in the room they leave, never larger.
    DramaSubtitleFit {
        id: fit
        upperText: subtitles.upper
        lowerText: subtitles.lower
        upperWeight: Font.Black
        lowerWeight: Font.Bold
        barWidth: view.width
        scale: view.subtitleScale
        spacing: view.lineSpacing
        restingWidth: Math.floor(view.width - 2 * view.restingSidePadding)
        restingPaddedHeight: view.height - 2 * Math.max(view.endPadding, view.noticeBand)
        restingBarHeight: view.height - 2 * view.noticeBand
        controlsWidth: Math.floor(view.width - 2 * Math.max(view.restingSidePadding, controls.subtitleSideInset))
        controlsHeight: Math.max(0, controls.subtitleBottom - view.noticeBand)
        controlsShown: view.controlsShown
    }

    // The subtitle layer: the lines centred in the bar, or in the room the
    // controls leave; a line left out leaves no gap.
    Column {
        objectName: "subtitleLines"
        x: Math.round((view.width - width) / 2)
        y: view.roomTop + Math.round((view.roomHeight - height) / 2)
        width: view.lineWidth
        spacing: view.lineSpacing

        SubtitleLine {
            id: upperLine
            objectName: "subtitleUpper"
            width: parent.width
            height: fit.upperHeight
            visible: shownText !== ""
            text: subtitles.upper
            shownText: fit.upperShownText
            pixelSize: fit.upperPixelSize
            maximumLineCount: fit.upperLineCount
            weight: Font.Black
            color: Qt.rgba(view.subtitleColor.r, view.subtitleColor.g, view.subtitleColor.b,
                           subtitles.placeholder ? 0.72 : 0.98)
            shadowColor: view.subtitleShadowColor
        }
        SubtitleLine {
            id: lowerLine
            objectName: "subtitleLower"
            width: parent.width
            height: fit.lowerHeight
            visible: shownText !== ""
            text: subtitles.lower
            shownText: fit.lowerShownText
            pixelSize: fit.lowerPixelSize
            maximumLineCount: fit.lowerLineCount
            weight: Font.Bold
            color: Qt.rgba(view.subtitleColor.r, view.subtitleColor.g, view.subtitleColor.b,
                           subtitles.placeholder ? 0.6 : 0.92)
            shadowColor: view.subtitleShadowColor
        }
    }

    // Starting, catching up or finishing what was heard: said small at the
    // top of the bar for as long as it lasts, controls shown or not.
    Text {
        id: sessionNotice
        objectName: "sessionNoticeLine"
        visible: text !== ""
        text: view.controller.sessionNotice
        anchors.top: parent.top
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, view.lineWidth)
        elide: Text.ElideRight
        font: AppFonts.font(12, Font.DemiBold)
        color: view.subtitleColor
        style: Text.Outline
        styleColor: view.subtitleShadowColor
        z: 1
    }

    DramaControlsLayer {
        id: controls
        objectName: "dramaControls"
        anchors.fill: parent
        translucentSurfaces: view.translucentSurfaces
        controller: view.controller
        largerScaleSteps: fit.largerScaleSteps
        smallerScaleSteps: fit.smallerScaleSteps
        // The box the letters of both lines take, in the bar.
        subtitleLetters: {
            const shown = [upperLine, lowerLine].filter(line => line.visible).map(line => line.mapToItem(view, line.letters))
            if (shown.length === 0)
                return Qt.rect(0, 0, 0, 0)
            const left = Math.min(...shown.map(box => box.x))
            const top = Math.min(...shown.map(box => box.y))
            const right = Math.max(...shown.map(box => box.x + box.width))
            const bottom = Math.max(...shown.map(box => box.y + box.height))
            return Qt.rect(left, top, right - left, bottom - top)
        }
        // Fades and grows from 0.98 in, and back out.
        readonly property bool shown: view.shouldShowControls
        opacity: shown ? 1 : 0
        scale: shown ? 1 : 0.98
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: Motion.duration; easing.type: Motion.easing }
        }
        Behavior on scale {
            NumberAnimation { duration: Motion.duration; easing.type: Motion.easing }
        }
    }
}
