import QtQuick
import QtQuick.Window

// An in-window dialog layer: fills its parent with a dimming colour and
// centres its content (at most `maximumContentWidth` wide, `sidePadding`
// from the edges, `maximumContentHeight` tall where it fits itself). While visible nothing beneath it can be used: it takes
// every press, wheel turn and hover, holds the keyboard focus inside itself
// (Tab wraps within it) and swallows every key its content leaves, shortcuts
// included, so Space or Return never press a control underneath; only the
// quit command still reaches the application. Showing it
// moves the focus to its content; hiding it gives the focus back.
FocusScope {
    id: layer

    default property alias content: holder.data
    property real dimOpacity: 0.2
    property real sidePadding: 18
    property real maximumContentWidth: 420
    // The room above and below the content; content taller than the rest
    // may fit itself to `maximumContentHeight`.
    property real verticalPadding: 0
    readonly property real maximumContentHeight: height - 2 * verticalPadding
    // Where the focus goes when the layer shows (the content's first field).
    property Item initialFocusItem: null

    readonly property bool isDimmingLayer: true
    property Item _focusBeforeShowing: null

    anchors.fill: parent
    z: 100

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, layer.dimOpacity)
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    Item {
        id: holder
        anchors.centerIn: parent
        width: Math.min(layer.maximumContentWidth, layer.width - 2 * layer.sidePadding)
        height: childrenRect.height
    }

    function takeFocus() {
        if (initialFocusItem) {
            initialFocusItem.forceActiveFocus(Qt.OtherFocusReason)
            return
        }
        const first = layer.nextItemInFocusChain(true)
        if (first && layer.holdsItem(first))
            first.forceActiveFocus(Qt.TabFocusReason)
        else
            layer.forceActiveFocus(Qt.OtherFocusReason)
    }

    // The focus sits in this layer, or in another one stacked above it.
    function keepsFocus(item) {
        for (let it = item; it; it = it.parent) {
            if (it === layer)
                return true
            if (it.isDimmingLayer === true && it.visible && it.z >= layer.z)
                return true
        }
        return false
    }

    function restoreFocus() {
        if (!visible && _focusBeforeShowing)
            _focusBeforeShowing.forceActiveFocus(Qt.OtherFocusReason)
        _focusBeforeShowing = null
    }

    function holdsItem(item) {
        for (let it = item; it; it = it.parent)
            if (it === layer)
                return true
        return false
    }

    onVisibleChanged: {
        const window = layer.Window.window
        if (visible) {
            _focusBeforeShowing = window ? window.activeFocusItem : null
            takeFocus()
        } else if (_focusBeforeShowing) {
            // After the window has let go of the hidden content's focus.
            Qt.callLater(restoreFocus)
        }
    }
    Component.onCompleted: if (visible) Qt.callLater(takeFocus)
    // Content built as the layer shows brings its first field after the show.
    onInitialFocusItemChanged: if (visible && initialFocusItem) takeFocus()

    // Tab from the last control of the content would leave the layer: bring
    // the focus back inside.
    Connections {
        target: layer.visible ? layer.Window.window : null
        function onActiveFocusItemChanged() {
            const focused = layer.Window.window.activeFocusItem
            if (focused && !layer.keepsFocus(focused))
                layer.takeFocus()
        }
    }

    Keys.onShortcutOverride: event => event.accepted = !event.matches(StandardKey.Quit)
    Keys.onPressed: event => event.accepted = true
    Keys.onReleased: event => event.accepted = true
}
