pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillorbit.Design
import Quillorbit.ViewModel
import Quillorbit.MainWindow

// A legal document: its title and version line, the two tabs, and the full
// text in a 320-point box that scrolls; the text can be selected and copied,
// not changed. Switching the tab starts the new text at the top.
ColumnLayout {
    id: content

    required property SetupWindowController controller

    readonly property int kind: controller.presentedLegalDocument
    readonly property legalDocumentText document: controller.legalDocument(kind)

    Layout.fillWidth: true
    spacing: 18

    DialogHeader {
        title: content.document.title
        subtitle: content.document.subtitle
        closeName: "legalDocumentCloseButton"
        onClosePressed: content.controller.closeLegalDocument()
    }

    Row {
        spacing: 8
        Repeater {
            model: [{ kind: Legal.LegalDocumentKind.terms, name: "terms" },
                    { kind: Legal.LegalDocumentKind.privacy, name: "privacy" }]
            delegate: LegalDocumentTab {
                required property var modelData
                objectName: modelData.name + "Tab"
                text: content.controller.legalDocument(modelData.kind).shortTitle
                selected: content.kind === modelData.kind
                onClicked: content.controller.openLegalDocument(modelData.kind)
            }
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 320

        RoundedSurface {
            anchors.fill: parent
            radius: 22
            antialiasing: true
            color: Qt.rgba(1, 1, 1, 0.54)
            borderWidth: 1
            borderColor: Qt.rgba(1, 1, 1, 0.76)
        }

        Flickable {
            id: scroller
            objectName: "legalDocumentScroller"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: documentText.implicitHeight + 28
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: StyledScrollBar { policy: T.ScrollBar.AlwaysOn }

            SelectableText {
                id: documentText
                objectName: "legalDocumentText"
                x: 14
                y: 14
                width: scroller.width - 28
                text: content.document.content
                font: AppFonts.font(12.5, Font.Medium, AppFonts.Rounded)
                color: Qt.rgba(AppPalette.ink.r, AppPalette.ink.g, AppPalette.ink.b, 0.9)

                TextLineSpacing {
                    document: documentText.textDocument
                    spacing: 4
                }
            }
        }
    }

    onKindChanged: scroller.contentY = 0
}
