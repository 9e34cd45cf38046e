pragma Singleton
import QtQuick

// The views' shared timing: showing, hiding, fading and turning chevrons
// ease out over 0.18 s; pressed looks of the session buttons over 0.12 s.
QtObject {
    readonly property int duration: 180
    readonly property int pressDuration: 120
    readonly property int easing: Easing.OutCubic
}
