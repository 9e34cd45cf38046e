import QtQuick

// The soft shadow under a Design surface (PanelFrame, DropdownCard), filling
// `target`. Its blur (SurfaceShadowBlur) is made the first time the shadow
// shows, then kept: the blur builds its shaders at run time, which the hidden
// dialogs of an idle window would pay for with about 20 MB.
Loader {
    id: shadow

    required property Item target
    property real offsetY: 0
    property real blurRadius: 0
    property color color: "black"

    anchors.fill: target

    function loadOnceShown() {
        // By its address: nothing imports the effects before this.
        if (visible && status === Loader.Null)
            setSource(Qt.resolvedUrl("SurfaceShadowBlur.qml"), { host: shadow })
    }
    onVisibleChanged: loadOnceShown()
    Component.onCompleted: loadOnceShown()
}
