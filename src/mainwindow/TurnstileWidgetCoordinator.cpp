/*
 * Decides when the widget page is loaded and turns load reports and page messages into events for
 * the host. A changed URL or token goes through scheduleUpdate and update to startLoad, which
 * creates a numbered sink, arms the timeout and asks the view to load. loadingChanged settles that
 * load, receive translates messages, and both outcomes leave through deliver. The number in m_load
 * ties these steps together: whatever carries another number is dropped. No load starts before
 * componentComplete or after teardown.
 */
#include "mainwindow/TurnstileWidgetCoordinator.h"

#include "design/ShellScheduler.h"
#include "diagnostics/DebugLog.h"

#include <QFile>

namespace {
// bridgeScript spells this prefix out again to find the sink in the channel, so the two must stay
// equal.
const QString sinkPrefix = QStringLiteral("turnstile-");

// Compares scheme, host and port, with the scheme's default port filled in: https without a port
// equals https with port 443. An invalid URL matches nothing, not even itself.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}
} // namespace

TurnstileWidgetCoordinator::TurnstileWidgetCoordinator(QObject* parent) : QObject(parent) {}

TurnstileWidgetCoordinator::~TurnstileWidgetCoordinator()
{
    m_timeout.cancel();
    m_pendingUpdate.cancel();
}

void TurnstileWidgetCoordinator::setUrl(const QUrl& url)
{
    // Setting the same value again does nothing, so a binding that is merely re-evaluated causes
    // no reload.
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
    scheduleUpdate();
}

void TurnstileWidgetCoordinator::setReloadToken(const QString& token)
{
    if (token == m_reloadToken)
        return;
    m_reloadToken = token;
    Q_EMIT reloadTokenChanged();
    scheduleUpdate();
}

QString TurnstileWidgetCoordinator::messageSinkId() const
{
    // Differs for each load, for example "turnstile-7" for load 7, and is empty before the first
    // one.
    return m_sink ? sinkPrefix + QString::number(m_sink->load()) : QString();
}

void TurnstileWidgetCoordinator::componentComplete()
{
    // Until now the setters only stored their values, so the initial URL and token lead to a
    // single load, started directly.
    m_complete = true;
    update();
}

void TurnstileWidgetCoordinator::scheduleUpdate()
{
    if (!m_complete || m_tornDown)
        return;
    // From the host's change on, nothing of the page shown so far counts.
    if (!m_supersededLoad && (m_lastLoadedUrl != m_url || m_lastReloadToken != m_reloadToken)) {
        // Raising the number outdates messages and queued events at once, and marking the load
        // settled mutes its reports. With load 3 shown, a change makes m_load 4 and the next page
        // becomes load 5. The flag also forces a reload when the URL changes and returns to its
        // old value before update runs.
        m_supersededLoad = true;
        ++m_load;
        m_loadSettled = true;
        m_timeout.cancel();
    }
    // URL and token often change together: one load for both.
    if (!m_pendingUpdate.isPending())
        m_pendingUpdate = shellScheduler().later(this, [this] { update(); });
}

void TurnstileWidgetCoordinator::update()
{
    // componentComplete calls this directly, so an update still waiting is withdrawn.
    m_pendingUpdate.cancel();
    if (m_tornDown)
        return;
    // The same URL and token never reload (unless a change in between dropped the page).
    if (m_lastLoadedUrl == m_url && m_lastReloadToken == m_reloadToken && !m_supersededLoad)
        return;
    m_supersededLoad = false;
    // Recorded before startLoad emits its signals, so a setter called from a handler compares with
    // the values now being loaded.
    m_lastLoadedUrl = m_url;
    m_lastReloadToken = m_reloadToken;
    startLoad();
}

void TurnstileWidgetCoordinator::startLoad()
{
    ++m_load;
    m_loadStarted = false;
    m_loadSettled = false;
    // The old sink is released only after the new one is announced, so it still exists while
    // handlers of messageSinkChanged run.
    TurnstileMessageSink* previous = m_sink;
    m_sink = new TurnstileMessageSink(m_load, this);
    connect(m_sink, &TurnstileMessageSink::messagePosted, this, &TurnstileWidgetCoordinator::receive);
    Q_EMIT messageSinkChanged();
    if (previous)
        previous->deleteLater();

    const quint64 load = m_load;
    m_timeout.cancel();
    // The timer remembers its load number, so a late firing cannot fail a newer load. The 20 s in
    // the log text are written by hand and must follow loadTimeout.
    m_timeout = shellScheduler().after(loadTimeout, this, [this, load] {
        if (load != m_load || m_loadSettled)
            return;
        debugLog(QStringLiteral("turnstile"), QStringLiteral("the widget page did not load within 20 s"));
        // Its own stop report is then ignored: the load is settled.
        failLoad();
        Q_EMIT stopRequested();
    });
    // Emitted last: the view may report back at once and needs the sink, the flags and the timer
    // in place.
    Q_EMIT loadRequested(m_url);
}

void TurnstileWidgetCoordinator::loadingChanged(int status, bool httpError, const QUrl& pageUrl)
{
    if (m_tornDown || m_loadSettled)
        return;
    switch (status) {
    case LoadStarted:
        m_loadStarted = true;
        return;
    case LoadStopped:
        // Only we stop loads: a superseded one or one out of time.
        return;
    case LoadSucceeded:
        if (!m_loadStarted)
            return;
        // A page that was redirected to another origin counts as failed, just like an HTTP error.
        if (httpError || !sameOrigin(pageUrl, m_url)) {
            debugLog(QStringLiteral("turnstile"), QStringLiteral("the widget page answered with an error status"));
            failLoad();
            return;
        }
        // Only the load is finished. The sink stays connected, because the page's messages usually
        // come after this.
        m_loadSettled = true;
        m_timeout.cancel();
        return;
    case LoadFailed:
        if (!m_loadStarted)
            return;
        failLoad();
        return;
    default:
        return;
    }
}

// The common end of a timeout, a failed load and a refused page. m_load keeps its value, so the
// failure event still passes the check in deliver.
void TurnstileWidgetCoordinator::failLoad()
{
    m_loadSettled = true;
    m_timeout.cancel();
    // A page that failed to load sends nothing we act on any more.
    if (m_sink) {
        m_sink->disconnect(this);
    }
    deliver(m_load, TurnstileWidgetEvent::failed(TurnstileTexts::loadFailure()));
}

bool TurnstileWidgetCoordinator::acceptsNavigation(const QUrl& url, bool isMainFrame) const
{
    // Only the main frame is held to the origin; Turnstile shows its challenge in a frame from
    // another one.
    return !isMainFrame || sameOrigin(url, m_url);
}

void TurnstileWidgetCoordinator::receive(quint64 load, const QJsonValue& body)
{
    // Messages count from the start of a load, even before it is reported as succeeded.
    if (m_tornDown || load != m_load)
        return;
    if (std::optional<TurnstileWidgetEvent> event = turnstileEventForMessage(body))
        deliver(load, std::move(*event));
}

void TurnstileWidgetCoordinator::deliver(quint64 load, TurnstileWidgetEvent event)
{
    // Never inside the web view's own call; checked again when it runs.
    shellScheduler().later(this, [this, load, event = std::move(event)] {
        // A new load or a teardown between queueing and running drops the event, so the host never
        // hears of a page already replaced.
        if (m_tornDown || load != m_load)
            return;
        Q_EMIT eventDelivered(event);
    });
}

void TurnstileWidgetCoordinator::teardown()
{
    // Final: nothing resets this flag, so the coordinator starts no further load.
    m_tornDown = true;
    m_timeout.cancel();
    m_pendingUpdate.cancel();
    if (m_sink)
        m_sink->disconnect(this);
}

// Leaves an existing handler in place. A body that cannot be turned into JSON, such as a cyclic
// object or undefined, is dropped without disturbing the page.
QString TurnstileWidgetCoordinator::pageScript()
{
    // The page's own world: the handler the widget page posts to. It hands
    // each message to the isolated world as text on a document event, which
    // only this frame's own scripts can raise.
    return QStringLiteral(R"JS((function () {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.turnstile) return;
  var handler = {
    postMessage: function (body) {
      var text;
      try { text = JSON.stringify(body); } catch (e) { return; }
      if (text === undefined) return;
      document.dispatchEvent(new CustomEvent("quillorbit-turnstile-message", { detail: text }));
    }
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.turnstile = handler;
})();)JS");
}

// Messages wait in a queue until the channel connects, which is tried every 20 ms, and are then
// sent in order. The script takes a sink only if exactly one object carries the prefix; with none
// or two, the queue is never sent.
QString TurnstileWidgetCoordinator::bridgeScript()
{
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channelScript.open(QIODevice::ReadOnly)) {
        debugLog(QStringLiteral("turnstile"), QStringLiteral("qwebchannel.js is missing"));
        return {};
    }
    // The library comes first because the code after it uses QWebChannel.
    return QString::fromUtf8(channelScript.readAll()) + QStringLiteral(R"JS(
(function () {
  var queue = [];
  var sink = null;
  function flush() {
    while (sink && queue.length) sink.postMessage(queue.shift());
  }
  document.addEventListener("quillorbit-turnstile-message", function (event) {
    var body;
    try { body = JSON.parse(event.detail); } catch (e) { return; }
    queue.push(body);
    flush();
  });
  (function connect() {
    if (typeof qt === "undefined" || !qt.webChannelTransport) { setTimeout(connect, 20); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var names = Object.keys(channel.objects).filter(function (n) { return n.indexOf("turnstile-") === 0; });
      if (names.length !== 1) return;
      sink = channel.objects[names[0]];
      flush();
    });
  })();
})();)JS");
}
