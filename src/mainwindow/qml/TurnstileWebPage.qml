import QtQuick
import QtWebEngine
import QtWebChannel
import Quillorbit.MainWindow

// The web view of TurnstileWidgetView (`host`), which loads this file only
// when it is made: importing QtWebEngine loads the web engine's libraries.
Item {
    id: view

    required property TurnstileWidgetView host

    TurnstileWidgetCoordinator {
        id: coordinator
        url: view.host.url
        reloadToken: view.host.reloadToken
        onEventDelivered: (widgetEvent) => view.host.event(widgetEvent)
        onLoadRequested: (pageUrl) => {
            if (web.url.toString() === pageUrl.toString())
                web.reload()
            else
                web.url = pageUrl
        }
        onStopRequested: web.stop()
        onMessageSinkChanged: channel.publish()
    }

    WebChannel {
        id: channel

        property var published: null

        function publish() {
            if (published)
                deregisterObject(published)
            published = coordinator.messageSink
            if (published)
                registerObject(coordinator.messageSinkId, published)
        }
    }

    WebEngineProfile {
        id: privateProfile
        offTheRecord: true
        httpCacheType: WebEngineProfile.NoCache
        persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
    }

    WebEngineView {
        id: web
        anchors.fill: parent
        profile: privateProfile
        backgroundColor: "transparent"
        webChannel: channel
        webChannelWorld: WebEngineScript.ApplicationWorld

        onLoadingChanged: (info) => {
            const statuses = {}
            statuses[WebEngineView.LoadStartedStatus] = TurnstileWidgetCoordinator.LoadStarted
            statuses[WebEngineView.LoadStoppedStatus] = TurnstileWidgetCoordinator.LoadStopped
            statuses[WebEngineView.LoadSucceededStatus] = TurnstileWidgetCoordinator.LoadSucceeded
            statuses[WebEngineView.LoadFailedStatus] = TurnstileWidgetCoordinator.LoadFailed
            coordinator.loadingChanged(statuses[info.status],
                                       info.errorDomain === WebEngineView.HttpErrorDomain,
                                       info.url)
        }
        onNavigationRequested: (request) => {
            if (!coordinator.acceptsNavigation(request.url, request.isMainFrame))
                request.reject()
        }

        Component.onCompleted: {
            const page = WebEngine.script()
            page.name = "turnstile-handler"
            page.sourceCode = coordinator.pageScriptSource()
            page.injectionPoint = WebEngineScript.DocumentCreation
            page.worldId = WebEngineScript.MainWorld
            page.runsOnSubFrames = false
            const bridge = WebEngine.script()
            bridge.name = "turnstile-bridge"
            bridge.sourceCode = coordinator.bridgeScriptSource()
            bridge.injectionPoint = WebEngineScript.DocumentCreation
            bridge.worldId = WebEngineScript.ApplicationWorld
            bridge.runsOnSubFrames = false
            web.userScripts.insert([page, bridge])
        }
    }

    Component.onDestruction: coordinator.teardown()
}
