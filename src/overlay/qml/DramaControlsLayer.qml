pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design

// The drama bar's controls over the subtitles: colour and pin at the top
// right, the subtitle size at the bottom centre, and at the bottom right the
// bar proper: the two language pills with their lists, pause or continue,
// and "结束". Every control calls one view-model operation; the two list
// flags belong to the view, which this layer asks through the signals, as
// every footer does.
Item {
    id: bar

    required property bool translucentSurfaces
    required property bool showsSourceLanguagePicker
    required property bool showsTargetLanguagePicker
    // How many scale steps make the lines larger (smaller) than they show;
    // 0 where none does, and the button is off.
    required property int largerScaleSteps
    required property int smallerScaleSteps

    // What the controls leave the subtitles while they show: the band above
    // the bottom row, clear of the top-right pair at both sides (the lines
    // stay centred).
    readonly property real subtitleBottom: Math.min(sizePair.y, controlBar.y) - 6
    readonly property real subtitleSideInset: width - topRight.x + 8

    signal sourceToggled()
    signal sourceDismissed()
    signal targetToggled()
    signal targetDismissed()

    function surface(color) {
        return translucentSurfaces ? color : Qt.rgba(color.r, color.g, color.b, 1)
    }
    function closeLanguagePickers() {
        sourceDismissed()
        targetDismissed()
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
    component SizeButton: RoundButton {
        diameter: 36
        font: AppFonts.font(20, Font.Black, AppFonts.Rounded)
        opacity: enabled ? 1 : 0.4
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
            onClicked: AppViewModel.cycleDramaSubtitleColor()
        }
        RoundButton {
            objectName: "pinButton"
            symbol: AppViewModel.isOverlayPinned ? "pin.fill" : "pin"
            tooltip: AppViewModel.isOverlayPinned ? "取消置顶" : "固定窗口"
            onClicked: AppViewModel.toggleOverlayPinned()
        }
    }

    // Bottom centre: the subtitle size; moved left of the bar where the
    // bar reaches the centre, so neither covers the other.
    Row {
        id: sizePair
        x: Math.max(12, Math.min(Math.round((bar.width - width) / 2), controlBar.x - 10 - width))
        y: bar.height - 12 - height
        spacing: 10

        SizeButton {
            objectName: "smallerButton"
            text: "-"
            enabled: bar.smallerScaleSteps > 0
            onClicked: {
                for (let step = bar.smallerScaleSteps; step > 0; --step)
                    AppViewModel.decreaseDramaSubtitleScale()
            }
        }
        SizeButton {
            objectName: "largerButton"
            text: "+"
            enabled: bar.largerScaleSteps > 0
            onClicked: {
                for (let step = bar.largerScaleSteps; step > 0; --step)
                    AppViewModel.increaseDramaSubtitleScale()
            }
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
            text: AppViewModel.dramaSourceLanguageControlValueText
            labelWidth: 94
            translucentSurfaces: bar.translucentSurfaces
            expanded: bar.showsSourceLanguagePicker
            tooltip: "源语言"
            onClicked: bar.sourceToggled()
            onDismissed: bar.sourceDismissed()
            onChosen: index => {
                if (index < 0)
                    AppViewModel.enableDramaAutomaticSourceLanguage()
                else
                    AppViewModel.selectDramaSourceLanguage(AppViewModel.availableSourceLanguageOptions[index])
            }

            DropdownRow {
                objectName: "automaticRow"
                title: "自动识别"
                selected: AppViewModel.isDramaSourceLanguageAutomatic
                onActivated: {
                    bar.closeLanguagePickers()
                    // No row of the list: the automatic choice.
                    sourceButton.choose(-1)
                }
            }
            DropdownDivider {}
            Repeater {
                model: AppViewModel.availableSourceLanguageOptions
                DropdownRow {
                    required property supportedTranslationLanguage modelData
                    required property int index
                    objectName: "sourceRow_" + modelData.id
                    title: modelData.displayName
                    selected: !AppViewModel.isDramaSourceLanguageAutomatic
                              && modelData.isSelectedFor(AppViewModel.currentSourceLanguage, true)
                    onActivated: {
                        bar.closeLanguagePickers()
                        sourceButton.choose(index)
                    }
                }
            }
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
            text: AppViewModel.currentTargetLanguage.displayName
            labelWidth: 108
            translucentSurfaces: bar.translucentSurfaces
            expanded: bar.showsTargetLanguagePicker
            tooltip: "目标语言"
            onClicked: bar.targetToggled()
            onDismissed: bar.targetDismissed()
            onChosen: index => AppViewModel.selectDramaTargetLanguage(AppViewModel.availableTargetLanguageOptions[index])

            Repeater {
                model: AppViewModel.availableTargetLanguageOptions
                DropdownRow {
                    required property supportedTranslationLanguage modelData
                    required property int index
                    objectName: "targetRow_" + modelData.id
                    title: modelData.displayName
                    selected: modelData.isSelectedFor(AppViewModel.currentTargetLanguage, true)
                    onActivated: {
                        bar.closeLanguagePickers()
                        targetButton.choose(index)
                    }
                }
            }
        }

        ActionButton {
            objectName: "primaryActionButton"
            text: AppViewModel.currentSessionPrimaryActionTitle
            fillColor: AppViewModel.currentSessionPrimaryActionFillColor
            foregroundColor: AppViewModel.currentSessionPrimaryActionForegroundColor
            strokeColor: Qt.rgba(1, 1, 1, 0.24)
            onClicked: AppViewModel.toggleSessionPause()
        }
        ActionButton {
            objectName: "endButton"
            text: "结束"
            fillColor: Qt.rgba(0.86, 0.17, 0.22, 1)
            foregroundColor: "white"
            strokeColor: Qt.rgba(0.95, 0.48, 0.52, 0.9)
            onClicked: AppViewModel.requestStopSession()
        }
    }
}
