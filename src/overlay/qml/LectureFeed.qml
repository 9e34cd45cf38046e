pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Quillorbit.Design
import Quillorbit.Overlay

// The lecture's running transcript: one row per committed chunk, the live
// chunk last, over the view model's lecture list (rows appended, the live row
// updated in place). Rows are selectable text, so a mouse drag selects; the
// wheel, the scroll bar and the keys scroll. While following, every change
// of the rows scrolls to the end; the user scrolling far enough up stops
// that, and coming back to the end resumes it.
FocusScope {
    id: feed

    required property var model
    required property string sourceLabel
    required property string targetLabel
    required property bool transparentMode
    readonly property alias follow: follow
    readonly property alias list: list
    // How far the end of the content lies below the visible region.
    readonly property real remainingDistance: scroll.remainingDistance
    readonly property bool scrolling: scroller.running
    // While the user's own input moves the viewport.
    property bool userInput: false
    readonly property real scrollTarget: scroller.to
    property real lineStep: 40

    activeFocusOnTab: true

    LectureFeedFollow { id: follow }

    // Follows the rows and the list's geometry without script, and scrolls
    // to the end at most once a frame.
    LectureFeedScroller {
        id: scroll
        list: list
        model: feed.model
        follow: follow
        animation: scroller
        userInput: feed.userInput || bar.pressed
    }

    function endY() {
        return Math.max(list.originY, list.originY + list.contentHeight + list.bottomMargin - list.height)
    }
    function userScrollBy(delta) {
        scroller.stop()
        scroll.keepsEnd = false
        feed.userInput = true
        list.contentY = Math.min(endY(), Math.max(list.originY, list.contentY + delta))
        feed.userInput = false
    }
    // Home and End: the list places its first or last row itself, whatever
    // it has estimated of the rows it has not laid out.
    function userScrollToEdge(toEnd) {
        scroller.stop()
        feed.userInput = true
        if (toEnd)
            list.positionViewAtEnd()
        else
            list.positionViewAtBeginning()
        feed.userInput = false
        scroll.keepsEnd = toEnd
    }

    NumberAnimation {
        id: scroller
        target: list
        property: "contentY"
        duration: Motion.duration
        easing.type: Motion.easing
    }

    ListView {
        id: list
        objectName: "lectureFeedList"
        anchors.fill: parent
        model: feed.model
        // Dragging selects text; scrolling is the wheel's, the bar's and the keys'.
        interactive: false
        clip: true
        // The room under the last row is its own separator's.
        spacing: 18
        // A row scrolled out of view above is used again for the next one
        // appended below, instead of being built afresh (two text editors
        // and five labels).
        reuseItems: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds

        Component.onCompleted: if (count > 0) scroll.jumpToEnd()

        T.ScrollBar.vertical: StyledScrollBar {
            id: bar
            objectName: "lectureFeedScrollBar"
            policy: T.ScrollBar.AsNeeded
        }

        delegate: LectureFeedRow {
            objectName: "lectureRow"
            width: ListView.view.width - 18
            sourceLabel: feed.sourceLabel
            targetLabel: feed.targetLabel
            transparentMode: feed.transparentMode
            isLast: index === list.count - 1
            showsFollowNote: follow.showsFollowNote
        }

        WheelHandler {
            target: null
            onWheel: event => feed.userScrollBy(event.pixelDelta.y !== 0 ? -event.pixelDelta.y : -event.angleDelta.y / 2)
        }

        Keys.onPressed: event => {
            let delta = 0
            switch (event.key) {
            case Qt.Key_Up: delta = -feed.lineStep; break
            case Qt.Key_Down: delta = feed.lineStep; break
            case Qt.Key_PageUp: delta = -list.height * 0.9; break
            case Qt.Key_PageDown: delta = list.height * 0.9; break
            case Qt.Key_Home:
            case Qt.Key_End:
                event.accepted = true
                feed.userScrollToEdge(event.key === Qt.Key_End)
                return
            default: return
            }
            event.accepted = true
            feed.userScrollBy(delta)
        }
    }

    Column {
        objectName: "lecturePlaceholder"
        visible: list.count === 0
        y: 8
        width: parent.width - 18
        spacing: 10

        Text {
            width: parent.width
            text: "等待课堂语音"
            font: AppFonts.font(17)
            color: "black"
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: feed.sourceLabel + "原文和" + feed.targetLabel + "理解会连续显示在这里。"
            font: AppFonts.font(15)
            color: Qt.rgba(0, 0, 0, 0.58)
            wrapMode: Text.Wrap
        }
    }
}
