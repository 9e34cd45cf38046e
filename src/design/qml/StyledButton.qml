import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// The body the five button styles share: the label with its font, colour and
// line limit, padded, on a rounded background that is filled (a leading-to-
// trailing gradient), stroked in the outlined styles and darkened while
// pressed. No animation, no disabled look: a screen that wants a disabled
// button dimmed sets its opacity.
T.Button {
    id: control

    property int styleKind: ButtonStyles.PrimaryFill
    readonly property var metrics: ButtonStyles.metrics(styleKind)

    leftPadding: metrics.horizontalPadding
    rightPadding: metrics.horizontalPadding
    topPadding: metrics.verticalPadding
    bottomPadding: metrics.verticalPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    font: AppFonts.font(metrics.fontPixelSize, Font.DemiBold, metrics.roundedDesign ? AppFonts.Rounded : AppFonts.Default)

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.metrics.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: control.metrics.singleLine ? Text.NoWrap : Text.Wrap
        maximumLineCount: control.metrics.singleLine ? 1 : 100000
        elide: control.metrics.singleLine ? Text.ElideRight : Text.ElideNone
    }

    background: RoundedSurface {
        radius: control.metrics.cornerRadius
        antialiasing: true
        borderWidth: control.metrics.strokeWidth
        borderColor: ButtonStyles.backgroundColor(control.metrics.strokeColor, control.styleKind, control.down)
        color: ButtonStyles.backgroundColor(control.metrics.fillStart, control.styleKind, control.down)
        endColor: ButtonStyles.backgroundColor(control.metrics.fillEnd, control.styleKind, control.down)
    }
}
