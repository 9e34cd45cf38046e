import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design

// A scroll view with the thin scroll bars at its edges, for content that
// sizes itself (a growing text area).
T.ScrollView {
    id: view

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    T.ScrollBar.vertical: StyledScrollBar {
        id: verticalBar
        parent: view
        x: view.width - width
        y: view.topPadding
        height: view.availableHeight
        active: horizontalBar.active
    }

    T.ScrollBar.horizontal: StyledScrollBar {
        id: horizontalBar
        parent: view
        x: view.leftPadding
        y: view.height - height
        width: view.availableWidth
        active: verticalBar.active
    }
}
