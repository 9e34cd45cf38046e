pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.ViewModel
import Quillorbit.Design
import Quillorbit.MainWindow

// The signed-in screen: the top bar, the language row, the mode cards, the
// error line and the start row, 14 points apart.
ColumnLayout {
    id: screen

    required property SetupWindowController controller

    readonly property int mode: AppViewModel.preferences.mode

    spacing: 14

    // The top bar: the product title and the settings gear.
    RowLayout {
        objectName: "signedInTopBar"
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: "Quillorbit"
            font: AppFonts.font(22, Font.Black, AppFonts.Rounded)
            color: AppPalette.ink
            elide: Text.ElideRight
        }

        RoundIconButton {
            objectName: "settingsButton"
            symbol: "gearshape"
            symbolSize: 14
            symbolWeight: Font.DemiBold
            contentColor: Qt.rgba(1, 1, 1, 0.92)
            diameter: 30
            fillColor: Qt.rgba(1, 1, 1, 0.14)
            strokeColor: Qt.rgba(1, 1, 1, 0.22)
            onClicked: screen.controller.openSettings()
        }
    }

    // The language row of the current mode, kept to the trailing edge.
    RowLayout {
        objectName: "languageRow"
        Layout.fillWidth: true
        spacing: 10
        z: 1

        Item {
            Layout.fillWidth: true
        }
        LanguageControl {
            readonly property bool drama: screen.mode === Modes.AppMode.drama
            readonly property bool automatic: drama && AppViewModel.isDramaSourceLanguageAutomatic
            caption: "源语言："
            value: drama ? AppViewModel.dramaSourceLanguageControlValueText : AppViewModel.currentSourceLanguage.displayName
            open: screen.controller.showsSourceLanguagePicker
            options: () => AppViewModel.availableSourceLanguageOptions
            current: AppViewModel.currentSourceLanguage
            marksByIdentifierOnly: drama
            idealButtonWidth: drama ? 118 : 108
            maximumButtonWidth: drama ? 132 : 120
            buttonName: "sourceLanguageButton"
            popoverName: "sourceLanguagePopover"
            offersAutomatic: drama
            automaticSelected: automatic
            onToggled: screen.controller.toggleSourceLanguagePicker()
            onDismissed: screen.controller.closeLanguagePickers()
            onRowChosen: index => screen.controller.chooseSourceLanguage(index)
            onAutomaticChosen: screen.controller.chooseDramaAutomaticSourceLanguage()
        }
        RoundIconButton {
            objectName: "swapLanguagesButton"
            text: "⇄"
            font: AppFonts.font(20, Font.Bold, AppFonts.Rounded)
            contentColor: AppPalette.ink
            diameter: 34
            fillColor: "transparent"
            strokeColor: "transparent"
            onClicked: AppViewModel.swapCurrentModeLanguages()
        }
        LanguageControl {
            caption: "目标语言："
            value: AppViewModel.currentTargetLanguage.displayName
            open: screen.controller.showsTargetLanguagePicker
            options: () => AppViewModel.availableTargetLanguageOptions
            current: AppViewModel.currentTargetLanguage
            buttonName: "targetLanguageButton"
            popoverName: "targetLanguagePopover"
            onToggled: screen.controller.toggleTargetLanguagePicker()
            onDismissed: screen.controller.closeLanguagePickers()
            onRowChosen: index => screen.controller.chooseTargetLanguage(index)
        }
    }

    // The four modes, two by two. The cards give up height, never below
    // their faces, when the error line would push the buttons out of the window.
    GridLayout {
        objectName: "modeCards"
        Layout.fillWidth: true
        Layout.fillHeight: true
        columns: 2
        rowSpacing: 10
        columnSpacing: 10

        Repeater {
            // Four cards that stay: the model updates their values in place.
            model: screen.controller.modeCards
            delegate: ModeCard {
                // Besides the card's title, subtitle and state word.
                required property int mode
                required property string name
                required property int preparationState
                objectName: name + "ModeCard"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                Layout.minimumHeight: compressedHeight
                Layout.maximumHeight: implicitHeight
                stateColor: preparationState === Stages.PreparationStageState.reusable ? Qt.rgba(0.95, 0.72, 0.22, 1)
                          : preparationState === Stages.PreparationStageState.preparing ? AppPalette.accent
                          : preparationState === Stages.PreparationStageState.ready ? Qt.rgba(0.2, 0.78, 0.35, 0.88)
                          : preparationState === Stages.PreparationStageState.failed ? AppPalette.danger
                          // Idle: the subtitle's ink, where white vanished into the
                          // light chip; about as readable as the other states' colours.
                          : Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.56)
                selected: screen.mode === mode
                enabled: AppViewModel.isSessionRunning !== true
                onClicked: screen.controller.selectModeFromCard(mode)
            }
        }
    }

    // Three lines fit beside pressed-down cards; a longer text ends in "…"
    // and shows whole while the pointer rests on it.
    Text {
        id: errorLine
        objectName: "signedInErrorLine"
        Layout.fillWidth: true
        visible: screen.controller.showsSignedInError
        text: visible ? screen.controller.signedInErrorText : ""
        font: AppFonts.font(12, Font.DemiBold)
        color: AppPalette.danger
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight

        HoverHandler {
            id: errorHover
        }
        T.ToolTip.visible: errorLine.truncated && errorHover.hovered
        T.ToolTip.text: errorLine.text
        T.ToolTip.delay: 300
    }

    // The hint (modes with materials) and the buttons, at the top of the
    // room left below (one item, so no spacing is spent on a filler).
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: bottomRow.implicitHeight
        implicitHeight: bottomRow.implicitHeight

        RowLayout {
            id: bottomRow
            width: parent.width
            spacing: 10

            Text {
                objectName: "modePreparationHint"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                visible: screen.controller.currentModeRequiresPreparation
                // Between words, in lines of about one length.
                text: TextLines.balanced(screen.controller.modePreparationHint, font, width)
                font: AppFonts.font(11, Font.DemiBold, AppFonts.Rounded)
                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.82)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Item {
                Layout.fillWidth: true
                visible: !screen.controller.currentModeRequiresPreparation
            }
            RowLayout {
                Layout.alignment: Qt.AlignBottom
                spacing: 8

                SoftStrokeButtonStyle {
                    objectName: "modifyMaterialsButton"
                    visible: screen.controller.showsModifyMaterialsButton
                    text: "修改资料"
                    onClicked: screen.controller.modifyMaterials()
                }
                PrimaryFillButtonStyle {
                    objectName: "startAssistanceButton"
                    text: "开始辅助"
                    enabled: !screen.controller.startButtonDisabled
                    opacity: enabled ? 1 : 0.5
                    onClicked: screen.controller.handleStartAssistance()
                }
            }
        }
    }
}
