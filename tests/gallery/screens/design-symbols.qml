import QtQuick
import Quillorbit.Design

// Every symbol the views name, with its name.
Item {
    property string galleryState: "all"
    width: 640
    height: 420

    Rectangle { anchors.fill: parent; color: "white" }

    Grid {
        x: 16; y: 16
        columns: 4
        columnSpacing: 8
        rowSpacing: 8
        Repeater {
            model: Symbols.names
            Row {
                required property string modelData
                width: 146
                spacing: 8
                SymbolIcon { name: modelData; size: 17; weight: Font.Bold; color: AppPalette.ink; width: 26 }
                Text { text: modelData; font: AppFonts.font(11); color: "#555"; width: 112; elide: Text.ElideRight; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
}
