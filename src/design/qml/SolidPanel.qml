import QtQuick

// The opaque card of the permission sheet's summary and rows.
PanelFrame {
    property color fillColor: Qt.rgba(0.93, 0.95, 0.98, 1)

    surfaceColor: fillColor
    outlineColor: Qt.rgba(1, 1, 1, 0.82)
    shadowOpacity: 0.10
    shadowRadius: 24
    shadowOffsetY: 16
}
