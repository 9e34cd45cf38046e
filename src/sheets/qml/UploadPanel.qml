pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// One upload panel of the preparation sheet: its title, the placeholder or
// one row per document (each with its trash button), and the upload button
// with an optional counter.
GlassPanel {
    id: panel

    property string title
    property string placeholder
    // UploadedDocument values, in list order.
    property var documents: []
    property string buttonTitle
    property string buttonName
    // Empty: no counter.
    property string counterText

    signal uploadClicked()
    signal removeClicked(string documentId)

    Text {
        Layout.fillWidth: true
        text: panel.title
        font: AppFonts.font(13, Font.Bold)
        color: AppPalette.ink
    }

    Text {
        Layout.fillWidth: true
        visible: panel.documents.length === 0
        topPadding: 8
        bottomPadding: 8
        // Between words, in lines of about one length.
        text: TextLines.balanced(panel.placeholder, font, width)
        font: AppFonts.font(13, Font.Medium, AppFonts.Rounded)
        color: Qt.rgba(0, 0, 0, 0.5)
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: panel.documents.length > 0
        spacing: 8

        Repeater {
            model: panel.documents
            delegate: MaterialRow {
                id: documentRow
                required property var modelData
                title: modelData.fileName
                detail: modelData.characterCount + " chars"

                RoundIconButton {
                    objectName: "removeDocument:" + documentRow.title
                    symbol: "trash"
                    symbolSize: 11
                    symbolWeight: Font.DemiBold
                    contentColor: AppPalette.danger
                    diameter: 22
                    fillColor: "transparent"
                    strokeColor: "transparent"
                    onClicked: panel.removeClicked(documentRow.modelData.id)
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        SoftStrokeButtonStyle {
            objectName: panel.buttonName
            text: panel.buttonTitle
            onClicked: panel.uploadClicked()
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            objectName: panel.buttonName + "Counter"
            visible: panel.counterText !== ""
            text: panel.counterText
            font: AppFonts.font(11, Font.DemiBold, AppFonts.Rounded)
            color: Qt.rgba(0, 0, 0, 0.5)
        }
    }
}
