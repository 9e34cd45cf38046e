import QtQuick

// Builds its component the first time `wanted` holds and keeps it after: a
// sheet or alert the first screen does not show costs nothing until it first
// shows, and once built it lives on as a declared one would.
Loader {
    property bool wanted: false

    active: false
    onWantedChanged: if (wanted) active = true
    Component.onCompleted: if (wanted) active = true
}
