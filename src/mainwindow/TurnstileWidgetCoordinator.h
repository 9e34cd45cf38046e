#pragma once

#include "core/Scheduler.h"
#include "mainwindow/TurnstileWidgetEvent.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqml.h>

// What the page reports reaches QML as a value type.
struct TurnstileWidgetEventForeign {
    Q_GADGET
    QML_FOREIGN(TurnstileWidgetEvent)
    QML_ANONYMOUS
};

// Receives the page's messages for one load. A new load gets a new sink, so
// a message the previous page still had on its way reaches a sink that is
// gone or no longer current, and is dropped. It is all the page can reach.
class TurnstileMessageSink : public QObject {
    Q_OBJECT

public:
    TurnstileMessageSink(quint64 load, QObject* parent) : QObject(parent), m_load(load) {}
    quint64 load() const { return m_load; }

    // The web channel hands the page's message over as the JSON it is.
    Q_INVOKABLE void postMessage(const QJsonValue& body) { Q_EMIT messagePosted(m_load, body); }

Q_SIGNALS:
    void messagePosted(quint64 load, const QJsonValue& body);

private:
    quint64 m_load;
};

// The logic behind TurnstileWidgetView (the QML web view): which loads to
// start, what the page's messages and the loads' outcomes mean, and when an
// event reaches the host. Every load is numbered; a message or load result of
// another load, a load we stopped ourselves and anything after teardown is
// dropped. Events reach `eventDelivered` on a later turn of the main loop.
class TurnstileWidgetCoordinator : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString reloadToken READ reloadToken WRITE setReloadToken NOTIFY reloadTokenChanged)
    Q_PROPERTY(QObject* messageSink READ messageSink NOTIFY messageSinkChanged)
    Q_PROPERTY(QString messageSinkId READ messageSinkId NOTIFY messageSinkChanged)

public:
    // The states a load reports, as the web view names them.
    enum LoadStatus { LoadStarted, LoadStopped, LoadSucceeded, LoadFailed };
    Q_ENUM(LoadStatus)

    static constexpr Scheduler::Duration loadTimeout = std::chrono::seconds(20);

    explicit TurnstileWidgetCoordinator(QObject* parent = nullptr);
    ~TurnstileWidgetCoordinator() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    QString reloadToken() const { return m_reloadToken; }
    void setReloadToken(const QString& token);
    QObject* messageSink() const { return m_sink; }
    QString messageSinkId() const;

    // What the web view reports about its main frame's load; `httpError` when
    // the page came with an HTTP error status.
    Q_INVOKABLE void loadingChanged(int status, bool httpError, const QUrl& pageUrl);
    // Whether the main frame may go to `url`: only within the backend's origin.
    Q_INVOKABLE bool acceptsNavigation(const QUrl& url, bool isMainFrame) const;
    // The view goes: nothing is delivered from now on.
    Q_INVOKABLE void teardown();

    // The scripts the view gives the page: the handler
    // window.webkit.messageHandlers.turnstile in the page's own world, and the
    // channel to us in an isolated world; both in the main frame only.
    static QString pageScript();
    static QString bridgeScript();
    Q_INVOKABLE QString pageScriptSource() const { return pageScript(); }
    Q_INVOKABLE QString bridgeScriptSource() const { return bridgeScript(); }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void urlChanged();
    void reloadTokenChanged();
    void messageSinkChanged();
    // Load `url` into the view (again, when it is the page already shown).
    void loadRequested(const QUrl& url);
    // Stop the view's current load: it ran out of time.
    void stopRequested();
    void eventDelivered(const TurnstileWidgetEvent& event);

private:
    void scheduleUpdate();
    void update();
    void startLoad();
    void receive(quint64 load, const QJsonValue& body);
    void failLoad();
    void deliver(quint64 load, TurnstileWidgetEvent event);

    QUrl m_url;
    QString m_reloadToken;
    bool m_complete = false;
    bool m_tornDown = false;
    std::optional<QUrl> m_lastLoadedUrl;
    std::optional<QString> m_lastReloadToken;
    quint64 m_load = 0;
    // The host changed the URL or token; the page shown so far no longer counts.
    bool m_supersededLoad = false;
    // The current load has started (reports before that belong to an earlier one).
    bool m_loadStarted = false;
    // The current load has an outcome; later reports of it change nothing.
    bool m_loadSettled = true;
    QPointer<TurnstileMessageSink> m_sink;
    TimerHandle m_timeout;
    TimerHandle m_pendingUpdate;
};
