pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.Overlay

// The drama bar's controls over the subtitles: colour and pin at the top
// right, the subtitle size at the bottom centre, and at the bottom right the
// bar proper: the two language pills with their lists, pause or continue,
// and "结束". Every control asks the view's controller, which keeps the two
// list flags.
Item {
    id: bar

    required property bool translucentSurfaces
    required property DramaOverlayController controller
    // How many scale steps a press of "+" ("-") takes; 0 at the end of the
    // range, and the button is off.
    required property int largerScaleSteps
    required property int smallerScaleSteps
    // The box the subtitles' letters take, in the bar.
    required property rect subtitleLetters

    // What the controls leave the subtitles while they show: the band above
    // the bottom row, clear of the top-right pair at both sides (the lines
    // stay centred). A line's box holds room above and below its letters.
    readonly property real subtitleBottom: Math.min(sizePair.y, controlBar.y) - 2
    readonly property real subtitleSideInset: width - topRight.x + 8

    // Where a pill's tooltip `width` wide ends at the right, in the bar: in
    // the bottom row, in the nearest stretch left of the pills that holds it
    // (between the size pair and the pills, else left of the size pair), so
    // it covers neither a control nor the subtitles above the row.
    function tooltipRight(width) {
        const pillsLeft = controlBar.x - 6
        return pillsLeft - (sizePair.x + sizePair.width + 6) >= width ? pillsLeft : sizePair.x - 6
    }

    // Where a size button's note `width` wide ends at the right, in the bar:
    // right of the pair where the stretch before the pills holds it, else
    // left of the pair ("-" tries the left first).
    function sizeNoteRight(width, leftFirst) {
        const rightStart = sizePair.x + sizePair.width + 6
        const fitsRight = controlBar.x - 6 - rightStart >= width
        const fitsLeft = sizePair.x - 6 >= width
        return (leftFirst ? fitsLeft || !fitsRight : !fitsRight) ? sizePair.x - 6 : rightStart + width
    }

    // Whether a tooltip `width` × `height` just above `pill` of the bar,
    // ending at its right, covers none of the subtitles' letters.
    function clearAbove(pill, width, height) {
        const right = controlBar.x + pill.x + pill.width
        const top = controlBar.y + pill.y - 4 - height
        const letters = subtitleLetters
        return right - width >= letters.x + letters.width || right <= letters.x
               || top >= letters.y + letters.height || top + height <= letters.y
    }

    function surface(color) {
        return translucentSurfaces ? color : Qt.rgba(color.r, color.g, color.b, 1)
    }

    component RoundButton: RoundIconButton {
        property string tooltip
        symbolSize: 15
        contentColor: Qt.rgba(1, 1, 1, 0.96)
        fillColor: bar.surface(Qt.rgba(0, 0, 0, 0.34))
        strokeColor: Qt.rgba(1, 1, 1, 0.14)
        hoverEnabled: true
        T.ToolTip.visible: hovered && tooltip !== ""
        T.ToolTip.delay: 600
        T.ToolTip.text: tooltip
    }
    // Off only at the end of the range, and then it says so while the
    // pointer is on it (the pair follows the pointer: an off button takes
    // no hover of its own), in the row beside the pair.
    component SizeButton: RoundButton {
        id: sizeButton
        property string offTooltip
        property bool pointerOver: false
        // Where the note ends at the right, in this button.
        property real noteRight: 0
        readonly property real noteWidth: note.implicitWidth
        diameter: 36
        font: AppFonts.font(20, Font.Black, AppFonts.Rounded)
        opacity: enabled ? 1 : 0.4

        DramaRowTooltip {
            id: note
            objectName: sizeButton.objectName + "Tooltip"
            visible: sizeButton.pointerOver && !sizeButton.enabled
            text: sizeButton.offTooltip
            x: sizeButton.noteRight - implicitWidth
            y: Math.round((sizeButton.height - implicitHeight) / 2)
        }
    }
    component ActionButton: CapsuleActionButton {
        font: AppFonts.font(13, Font.Bold, AppFonts.Rounded)
        leftPadding: 14
        rightPadding: 14
        topPadding: 9
        bottomPadding: 9
        minimumWidth: 0
        fillOpacity: 0.94
        pressedFillOpacity: 0.94 * 0.76
        pressAnimated: false
    }

    // Top right: colour and pin.
    Row {
        id: topRight
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 12
        anchors.rightMargin: 12
        spacing: 10

        RoundButton {
            objectName: "colourButton"
            symbol: "paintpalette.fill"
            tooltip: "切换字幕颜色"
            onClicked: bar.controller.cycleSubtitleColor()
        }
        RoundButton {
            objectName: "pinButton"
            symbol: bar.controller.isOverlayPinned ? "pin.fill" : "pin"
            tooltip: bar.controller.isOverlayPinned ? "取消置顶" : "固定窗口"
            onClicked: bar.controller.toggleOverlayPinned()
        }
    }

    // Bottom centre: the subtitle size; moved left of the bar where the
    // bar reaches the centre, so neither covers the other.
    Row {
        id: sizePair
        x: Math.max(12, Math.min(Math.round((bar.width - width) / 2), controlBar.x - 10 - width))
        y: bar.height - 12 - height
        spacing: 10

        HoverHandler {
            id: sizeHover
        }

        SizeButton {
            id: smallerButton
            objectName: "smallerButton"
            text: "-"
            enabled: bar.smallerScaleSteps > 0
            offTooltip: "字幕已是最小"
            pointerOver: sizeHover.hovered && sizeHover.point.position.x < smallerButton.width
            noteRight: bar.sizeNoteRight(noteWidth, true) - sizePair.x - x
            onClicked: bar.controller.changeSubtitleScale(-bar.smallerScaleSteps)
        }
        SizeButton {
            id: largerButton
            objectName: "largerButton"
            text: "+"
            enabled: bar.largerScaleSteps > 0
            offTooltip: "字幕已是最大"
            pointerOver: sizeHover.hovered && sizeHover.point.position.x >= largerButton.x
            noteRight: bar.sizeNoteRight(noteWidth, false) - sizePair.x - x
            onClicked: bar.controller.changeSubtitleScale(bar.largerScaleSteps)
        }
    }

    // Bottom right: the bar at its own size.
    RowLayout {
        id: controlBar
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 12
        anchors.bottomMargin: 12
        spacing: 8

        DramaLanguageButton {
            id: sourceButton
            objectName: "sourceLanguageButton"
            text: bar.controller.sourceLanguageText
            labelWidth: 94
            translucentSurfaces: bar.translucentSurfaces
            expanded: bar.controller.showsSourceLanguagePicker
            tooltip: "源语言"
            tooltipRight: bar.tooltipRight(sourceButton.tooltipWidth) - controlBar.x - sourceButton.x
            options: bar.controller.sourceLanguageOptions
            language: bar.controller.sourceLanguage
            rowNamePrefix: "sourceRow_"
            offersAutomatic: true
            automaticSelected: bar.controller.sourceLanguageMode === Modes.DramaSourceLanguageMode.automatic
            marksLanguage: !automaticSelected
            onClicked: bar.controller.togglePicker(Pickers.OverlayPicker.sourceLanguage)
            onDismissed: bar.controller.dismissPicker(Pickers.OverlayPicker.sourceLanguage)
            onAutomaticChosen: bar.controller.chooseAutomaticSourceLanguage()
            onLanguageChosen: language => bar.controller.chooseSourceLanguage(language)
        }

        SymbolIcon {
            objectName: "directionMarker"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            name: "arrow.left.arrow.right"
            size: 14
            weight: Font.Bold
            color: Qt.rgba(1, 1, 1, 0.78)
        }

        DramaLanguageButton {
            id: targetButton
            objectName: "targetLanguageButton"
            text: bar.controller.targetLanguage.displayName
            labelWidth: 108
            translucentSurfaces: bar.translucentSurfaces
            expanded: bar.controller.showsTargetLanguagePicker
            tooltip: "目标语言"
            tooltipRight: bar.tooltipRight(targetButton.tooltipWidth) - controlBar.x - targetButton.x
            // Beside the source pill it would read as the source's.
            tooltipAbove: bar.clearAbove(targetButton, targetButton.tooltipWidth, targetButton.tooltipHeight)
            options: bar.controller.targetLanguageOptions
            language: bar.controller.targetLanguage
            rowNamePrefix: "targetRow_"
            onClicked: bar.controller.togglePicker(Pickers.OverlayPicker.targetLanguage)
            onDismissed: bar.controller.dismissPicker(Pickers.OverlayPicker.targetLanguage)
            onLanguageChosen: language => bar.controller.chooseTargetLanguage(language)
        }

        ActionButton {
            objectName: "primaryActionButton"
            text: bar.controller.primaryActionTitle
            fillColor: bar.controller.primaryActionFillColor
            foregroundColor: bar.controller.primaryActionForegroundColor
            strokeColor: Qt.rgba(1, 1, 1, 0.24)
            onClicked: bar.controller.toggleSessionPause()
        }
        ActionButton {
            objectName: "endButton"
            text: "结束"
            fillColor: Qt.rgba(0.86, 0.17, 0.22, 1)
            foregroundColor: "white"
            strokeColor: Qt.rgba(0.95, 0.48, 0.52, 0.9)
            onClicked: bar.controller.requestStopSession()
        }
    }
}
