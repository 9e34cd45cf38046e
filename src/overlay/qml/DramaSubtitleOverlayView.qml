import QtQuick
import Quillorbit.App
import Quillorbit.Design
import Quillorbit.Overlay

// Drama mode: live subtitles over the user's video, the newest sentence of
// what is heard over the newest sentence of its translation, with two
// placeholder lines while there is none. The control bar comes up while the
// pointer is over the bar, the session is paused or a language list is open.
Item {
    id: view

    required property bool translucentSurfaces

    property bool isHoveringControls: false
    property bool showsSourceLanguagePicker: false
    property bool showsTargetLanguagePicker: false
    readonly property bool shouldShowControls: AppViewModel.isSessionPaused || isHoveringControls
                                               || showsSourceLanguagePicker || showsTargetLanguagePicker

    readonly property real subtitleScale: AppViewModel.currentDramaSubtitleScale
    readonly property color subtitleColor: AppViewModel.currentDramaSubtitleColorValue
    readonly property color subtitleShadowColor: AppViewModel.currentDramaSubtitleColorStyle === "black"
                                                 ? Qt.rgba(1, 1, 1, 0.45) : Qt.rgba(0, 0, 0, 0.68)
    readonly property real upperFontSize: Math.max(Math.min(width * 0.043 * subtitleScale, 84), 24)
    readonly property real lowerFontSize: Math.max(Math.min(width * 0.026 * subtitleScale, 52), 16)
    readonly property real lineSpacing: Math.max(6, height * 0.05)
    readonly property real sidePadding: Math.max(28, width * 0.05)
    readonly property real endPadding: Math.max(12, height * 0.18)

    DramaSubtitleSource {
        id: subtitles
        currentItem: AppViewModel.currentTeacherItem
        history: AppViewModel.teacherItemsModel
        sessionPaused: AppViewModel.isSessionPaused
    }

    // The pointer anywhere over the bar, also where no text is drawn.
    HoverHandler {
        onHoveredChanged: view.isHoveringControls = hovered
    }

    // The subtitle layer: the lines centred in the padded area; an empty
    // line leaves no gap. Where both do not fit at full size they share the
    // height and shrink (down to 0.62) before they are cut.
    Item {
        id: area
        anchors.fill: parent
        anchors.leftMargin: view.sidePadding
        anchors.rightMargin: view.sidePadding
        anchors.topMargin: view.endPadding
        anchors.bottomMargin: view.endPadding

        readonly property real gap: upper.visible && lower.visible ? view.lineSpacing : 0
        readonly property real naturalTotal: (upper.visible ? upper.naturalHeight : 0)
                                             + (lower.visible ? lower.naturalHeight : 0)
        readonly property real shrink: naturalTotal + gap > height && naturalTotal > 0
                                       ? Math.max(0, height - gap) / naturalTotal : 1

        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: view.lineSpacing

            SubtitleLine {
                id: upper
                objectName: "subtitleUpper"
                width: parent.width
                visible: text !== ""
                text: subtitles.upper
                pixelSize: view.upperFontSize
                weight: Font.Black
                color: Qt.rgba(view.subtitleColor.r, view.subtitleColor.g, view.subtitleColor.b,
                               subtitles.placeholder ? 0.72 : 0.98)
                shadowColor: view.subtitleShadowColor
                heightBudget: naturalHeight * area.shrink
            }
            SubtitleLine {
                id: lower
                objectName: "subtitleLower"
                width: parent.width
                visible: text !== ""
                text: subtitles.lower
                pixelSize: view.lowerFontSize
                weight: Font.Bold
                color: Qt.rgba(view.subtitleColor.r, view.subtitleColor.g, view.subtitleColor.b,
                               subtitles.placeholder ? 0.6 : 0.92)
                shadowColor: view.subtitleShadowColor
                heightBudget: naturalHeight * area.shrink
            }
        }
    }

    DramaControlsLayer {
        id: controls
        objectName: "dramaControls"
        anchors.fill: parent
        translucentSurfaces: view.translucentSurfaces
        showsSourceLanguagePicker: view.showsSourceLanguagePicker
        showsTargetLanguagePicker: view.showsTargetLanguagePicker
        onPickersRequested: (source, target) => {
            view.showsSourceLanguagePicker = source
            view.showsTargetLanguagePicker = target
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
