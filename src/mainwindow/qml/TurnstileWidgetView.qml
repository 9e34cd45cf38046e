import QtQuick
import Quillorbit.Design

// The Turnstile check of the sign-in form: the backend's widget page in an
// off-the-record web view without cache. The page posts to
// window.webkit.messageHandlers.turnstile; its messages and load failures
// arrive as `event(widgetEvent)` (a TurnstileWidgetEvent) on a later turn.
// A new `reloadToken` loads the page again.
Item {
    id: view

    property url url
    property string reloadToken
    signal event(var widgetEvent)

    // The page is loaded by its address when this view is made, so a form
    // that only might show the check never loads the web engine.
    Loader {
        id: page
        anchors.fill: parent
        Component.onCompleted: {
            WebViewContext.prepare()
            setSource(Qt.resolvedUrl("TurnstileWebPage.qml"), { host: view })
        }
    }
}
