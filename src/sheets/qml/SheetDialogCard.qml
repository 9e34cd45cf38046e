import QtQuick
import QtQuick.Layouts
import Quillorbit.Design

// A question asked inside a sheet: title, message and two buttons (a soft
// one on the leading side, the primary one on the trailing side) on a card
// with a white outline. Nothing blurs the sheet beneath it, so the card is
// all but opaque: the sheet's own texts would read through its lines.
RoundedSurface {
    id: card

    property string title
    property string message
    property string cancelTitle
    property string confirmTitle
    property string cancelName
    property string confirmName

    signal cancelled()
    signal confirmed()

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 44
    radius: 24
    antialiasing: true
    color: Qt.rgba(1, 1, 1, 0.96)
    borderWidth: 1
    borderColor: Qt.rgba(1, 1, 1, 0.72)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 22
        spacing: 16

        Text {
            Layout.fillWidth: true
            text: card.title
            font: AppFonts.font(20, Font.Bold, AppFonts.Rounded)
            color: AppPalette.ink
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: card.message
            font: AppFonts.font(14, Font.Medium, AppFonts.Rounded)
            color: Qt.rgba(0, 0, 0, 0.55)
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            SoftStrokeButtonStyle {
                objectName: card.cancelName
                text: card.cancelTitle
                onClicked: card.cancelled()
            }
            Item {
                Layout.fillWidth: true
            }
            PrimaryFillButtonStyle {
                objectName: card.confirmName
                text: card.confirmTitle
                onClicked: card.confirmed()
            }
        }
    }
}
