import QtQuick
import Qt5Compat.GraphicalEffects

// SurfaceShadow's blur, loaded by its address once the shadow shows.
DropShadow {
    required property Item host

    source: host.target
    horizontalOffset: 0
    verticalOffset: host.offsetY
    radius: host.blurRadius
    samples: 2 * Math.ceil(host.blurRadius) + 1
    color: host.color
    transparentBorder: true
}
