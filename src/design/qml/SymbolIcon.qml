import QtQuick
import Quillorbit.Design

// A system symbol by its name ("xmark", "chevron.down"…), drawn from the icon
// font. `size` is the symbol's font size as the views give it; the glyph is
// scaled so its visible body matches a symbol set in text of that size.
Text {
    id: icon

    property string name
    property real size: 14
    property int weight: Font.Normal

    text: Symbols.glyph(name)
    color: "black"
    font.family: Symbols.fontFamily
    font.pixelSize: Math.max(1, Math.round(size * 1.3))
    // The icon font has one weight; heavier symbols are emboldened.
    font.bold: weight >= Font.DemiBold
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
