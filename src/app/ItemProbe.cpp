/*
 * Answers JSON requests about the running Qt Quick windows over a local socket, one line for each
 * request and one for its reply. A line goes from serve to answer, which lists the windows afresh
 * and picks a branch by the key it finds; items and windows are read from the scene at that
 * moment. Watches and frame counts must outlast a request, so they live in two process-wide
 * singletons that hook into the windows' signals. A watch has to be armed before its result can be
 * asked for, and its state is shared between the GUI thread and the render thread under a mutex.
 */
#include "app/ItemProbe.h"

#include "diagnostics/DebugLog.h"

#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

// The text as drawn: a password field shows its mask, not its text.
std::optional<QString> textOf(const QObject* object)
{
    // The order matters: a text input has both properties, and reading "text" first would give out
    // what was typed behind the mask.
    for (const char* name : {"displayText", "text"}) {
        const QVariant text = object->property(name);
        if (text.typeId() == QMetaType::QString)
            return text.toString();
    }
    return std::nullopt;
}

// What a user reads inside an item: the text items drawn there.
void collectTexts(const QQuickItem* item, QJsonArray& texts)
{
    // A hidden or fully transparent item ends the walk for its whole subtree. The opacity of
    // ancestors above the starting item is not looked at here.
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    // Matched by class name, since these classes are declared in Qt's private headers; inherits()
    // also accepts types derived from them.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
        const QString text = textOf(item).value_or(QString());
        if (!text.isEmpty())
            texts.append(text);
    }
    for (const QQuickItem* child : item->childItems())
        collectTexts(child, texts);
}

// Effective opacity, and where the item can be seen at all: its rectangle
// cut by every clipping ancestor and by the window.
struct Presence {
    double opacity = 1;
    QRectF seen;
};

// In the scene; an item of no size still has a place a user could see.
QRectF sceneRect(const QQuickItem* item)
{
    QRectF rect = item->mapRectToScene(item->boundingRect());
    // A rectangle of 0 by 20 becomes 1 by 20. Left at zero width, its intersection with the window
    // would be empty and the item would count as unseen.
    rect.setSize(rect.size().expandedTo(QSizeF(1, 1)));
    return rect;
}

Presence presenceOf(const QQuickItem* item)
{
    Presence presence;
    const QQuickWindow* window = item->window();
    if (!window || !window->isVisible())
        return {0, {}};
    presence.seen = sceneRect(item) & QRectF(QPointF(0, 0), window->size());
    // Starts at the item itself, so its own visibility and opacity count too: 0.5 inside a parent
    // of 0.5 gives 0.25.
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible())
            return {0, {}};
        presence.opacity *= at->opacity();
        if (at != item && at->clip())
            presence.seen &= sceneRect(at);
    }
    return presence;
}

QJsonObject describe(const QQuickItem* item, int windowIndex)
{
    const QPointF origin = item->mapToGlobal(QPointF(0, 0));
    const QQuickWindow* window = item->window();
    const Presence presence = presenceOf(item);
    // "visible" and "centreInView" can differ: an item spanning 0 to 100 that a parent clips at 40
    // is still visible, but its centre at 50 is out of view.
    QJsonObject entry{{"window", windowIndex},
                      {"windowExposed", window && window->isExposed()},
                      {"windowActive", window && window->isActive()},
                      {"x", origin.x()},
                      {"y", origin.y()},
                      {"width", item->width()},
                      {"height", item->height()},
                      {"visible", presence.opacity > 0 && !presence.seen.isEmpty()},
                      {"opacity", presence.opacity},
                      {"centreInView", presence.seen.contains(sceneRect(item).center())},
                      {"enabled", item->isEnabled()},
                      {"devicePixelRatio", window ? window->devicePixelRatio() : 1.0}};
    // The key is left out when the item has no string property of either name; an empty string
    // means it has one with nothing in it.
    if (const auto text = textOf(item))
        entry.insert("text", *text);
    // A ticked box, a chosen card or row, as drawn.
    for (const char* state : {"checked", "selected"}) {
        // A property the item lacks reads as an invalid variant, so a missing key means "no such
        // state" and false means "not ticked".
        const QVariant value = item->property(state);
        if (value.typeId() == QMetaType::Bool)
            entry.insert(QLatin1String(state), value.toBool());
    }
    QJsonArray texts;
    collectTexts(item, texts);
    entry.insert("texts", texts);
    return entry;
}

void findItems(const QQuickItem* item, const QString& name, int windowIndex, QJsonArray& found)
{
    // Hidden items are reported as well, with "visible" false. A match does not stop the search,
    // so items of the same name nested inside it are listed after it.
    if (item->objectName() == name)
        found.append(describe(item, windowIndex));
    for (const QQuickItem* child : item->childItems())
        findItems(child, name, windowIndex, found);
}

bool drawsText(const QQuickItem* item, const QString& name, const QString& text)
{
    // presenceOf brings in the ancestors' opacity, which collectTexts does not check. Each text is
    // compared on its own, so words split over two text items do not match; if nothing matches
    // here, the search goes on into the children.
    if (item->objectName() == name && presenceOf(item).opacity > 0) {
        QJsonArray texts;
        collectTexts(item, texts);
        for (const QJsonValue& drawn : texts)
            if (drawn.toString().contains(text))
                return true;
    }
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](const QQuickItem* child) { return drawsText(child, name, text); });
}

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When a watched text first reaches the screen. A frame's content is read
// when the frame takes the scene's state (the GUI thread waits meanwhile) and
// timed when that frame has been swapped: both on the render thread, hence
// the lock.
class DrawWatcher {
public:
    static DrawWatcher& instance()
    {
        static DrawWatcher watcher;
        return watcher;
    }

    qint64 arm(const QString& name, const QString& text, const QList<QQuickWindow*>& windows)
    {
        // Done before taking the lock: the set of followed windows belongs to the GUI thread and
        // needs none.
        for (QQuickWindow* window : windows)
            follow(window);
        const std::lock_guard lock(m_mutex);
        Watch& watch = m_watches[name];
        // Arming a name again replaces its watch, dropping the earlier words and drawn time.
        watch = Watch{text, monotonicNanoseconds(), std::nullopt};
        return watch.armedAt;
    }

    QJsonObject state(const QString& name)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_watches.find(name);
        if (found == m_watches.end())
            return {{"error", QStringLiteral("not watched")}};
        // A double holds whole nanoseconds exactly up to 2^53, about 104 days on this clock.
        QJsonObject reply{{"armedAt", double(found->second.armedAt)}};
        if (found->second.drawnAt)
            reply.insert("drawnAt", double(*found->second.drawnAt));
        return reply;
    }

private:
    struct Watch {
        QString text;
        qint64 armedAt = 0;
        std::optional<qint64> drawnAt;
    };

    void follow(QQuickWindow* window)
    {
        // A second set of connections would run both handlers twice for each frame.
        if (m_followed.contains(window))
            return;
        m_followed.insert(window);
        // The pointer serves only as a key here. It must be forgotten, because a later window
        // could get the same address and would then be taken for one already followed.
        QObject::connect(window, &QObject::destroyed, [this, window] {
            m_followed.remove(window);
            const std::lock_guard lock(m_mutex);
            m_inFrame.erase(window);
        });
        // Direct, so it runs on the render thread while the GUI thread is held; a queued call
        // would read the items after they might have changed.
        QObject::connect(window, &QQuickWindow::afterSynchronizing, window,
                         [this, window] { synchronized(window); }, Qt::DirectConnection);
        // Direct again, so that the time does not include the wait for the GUI thread's event
        // loop.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this, window] { swapped(window); },
                         Qt::DirectConnection);
    }

    void synchronized(QQuickWindow* window)
    {
        const std::lock_guard lock(m_mutex);
        QStringList shown;
        // A watch already drawn is skipped, which spares walking the scene for it on each later
        // frame.
        for (const auto& [name, watch] : m_watches)
            if (!watch.drawnAt && drawsText(window->contentItem(), name, watch.text))
                shown.push_back(name);
        m_inFrame[window] = shown;
    }

    void swapped(QQuickWindow* window)
    {
        // Read before the lock, so that waiting for the mutex is not counted in the frame's time.
        const qint64 now = monotonicNanoseconds();
        const std::lock_guard lock(m_mutex);
        const QStringList shown = m_inFrame[window];
        // Taken out once used, so another swap without a new synchronisation has no names to time.
        m_inFrame.erase(window);
        for (const QString& name : shown) {
            const auto found = m_watches.find(name);
            // The first swap wins and later ones leave it alone. Since the time was read before
            // the lock, a watch armed during the wait is newer than this swap and is passed over.
            if (found != m_watches.end() && !found->second.drawnAt && found->second.armedAt < now)
                found->second.drawnAt = now;
        }
    }

    std::mutex m_mutex;
    std::unordered_map<QString, Watch> m_watches;
    std::unordered_map<QQuickWindow*, QStringList> m_inFrame; // the names each frame in flight shows
    QSet<QQuickWindow*> m_followed; // GUI thread only
};

// Frames swapped by each window since it was first asked about; GUI thread
// only (frameSwapped is delivered there by a queued connection).
class FrameCounter {
public:
    static FrameCounter& instance()
    {
        static FrameCounter counter;
        return counter;
    }
    QJsonArray counts(const QList<QQuickWindow*>& windows)
    {
        QJsonArray list;
        for (QQuickWindow* window : windows) {
            if (!m_swapped.contains(window)) {
                // Counting starts with the first request, which therefore reports 0 for the
                // window; callers compare two replies.
                m_swapped.insert(window, 0);
                // Queued to the window's thread, so the hash needs no lock. With the window as
                // context, increments still waiting when it is destroyed are dropped.
                QObject::connect(window, &QQuickWindow::frameSwapped, window, [this, window] { ++m_swapped[window]; },
                                 Qt::QueuedConnection);
                QObject::connect(window, &QObject::destroyed, [this, window] { m_swapped.remove(window); });
            }
            list.append(QJsonObject{{"title", window->title()},
                                    {"type", QString::fromLatin1(window->metaObject()->className())},
                                    {"visible", window->isVisible()},
                                    {"swapped", double(m_swapped.value(window))}});
        }
        return list;
    }

private:
    QHash<QQuickWindow*, qint64> m_swapped;
};

// What really draws the window, whatever was asked for; empty before its
// scene graph is up.
QString sceneGraphOf(const QQuickWindow* window)
{
    const QSGRendererInterface* renderer = window->rendererInterface();
    if (!renderer || !window->isSceneGraphInitialized())
        return {};
    switch (renderer->graphicsApi()) {
    case QSGRendererInterface::Software:
        return QStringLiteral("software");
    case QSGRendererInterface::OpenGL:
        return QStringLiteral("opengl");
    default:
        return QStringLiteral("other");
    }
}

QList<QQuickWindow*> sceneWindows()
{
    QList<QQuickWindow*> windows;
    // Windows that are not Qt Quick ones have no scene to search and are left out. The order here
    // gives the "window" index in item replies, which holds only while the set of windows stays
    // the same.
    for (QWindow* window : QGuiApplication::allWindows())
        if (auto* scene = qobject_cast<QQuickWindow*>(window))
            windows.push_back(scene);
    return windows;
}

} // namespace

ItemProbe::ItemProbe(const QString& socketPath, QObject* parent)
    : QObject(parent), m_server(std::make_unique<QLocalServer>())
{
    // Has to be set before listen(), which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a run that ended abruptly would make listen() fail.
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        debugLog(QStringLiteral("app"), QStringLiteral("item probe cannot listen: %1").arg(m_server->errorString()));
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

ItemProbe::~ItemProbe() = default;

std::unique_ptr<ItemProbe> ItemProbe::fromEnvironment()
{
    const QString path = qEnvironmentVariable("QUILLORBIT_ITEM_PROBE");
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<ItemProbe>(path);
}

void ItemProbe::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        // Data can arrive as half a line or as several at once: a partial line stays buffered
        // until its line feed comes, and complete ones are answered in order.
        while (socket->canReadLine())
            socket->write(answer(socket->readLine().trimmed()) + '\n');
    });
}

QByteArray ItemProbe::answer(const QByteArray& request)
{
    // Malformed JSON, or JSON that is not an object, gives an empty object and so ends in the
    // "unknown request" reply.
    const QJsonObject query = QJsonDocument::fromJson(request).object();
    const QList<QQuickWindow*> windows = sceneWindows();
    QJsonObject reply;
    // Only the key's presence is tested, in this order: {"windows": false} still lists the
    // windows, and with both "items" and "windows" only the items are answered.
    if (query.contains("items")) {
        const QString name = query.value("items").toString();
        QJsonArray found;
        for (int i = 0; i < windows.size(); ++i)
            findItems(windows[i]->contentItem(), name, i, found);
        reply.insert("items", found);
    } else if (query.contains("windows")) {
        QJsonArray list;
        for (const QQuickWindow* window : windows) {
            const QRect frame = window->geometry();
            // Asked only of windows that have one: winId() would make one.
            const qulonglong id = window->handle() ? window->winId() : 0;
            list.append(QJsonObject{{"title", window->title()},
                                    {"windowId", QString::number(id)},
                                    {"type", QString::fromLatin1(window->metaObject()->className())},
                                    {"x", frame.x()},
                                    {"y", frame.y()},
                                    {"width", frame.width()},
                                    {"height", frame.height()},
                                    {"visible", window->isVisible()},
                                    {"exposed", window->isExposed()},
                                    {"active", window->isActive()},
                                    {"minimized", bool(window->windowStates() & Qt::WindowMinimized)},
                                    {"devicePixelRatio", window->devicePixelRatio()},
                                    {"sceneGraph", sceneGraphOf(window)}});
        }
        reply.insert("windows", list);
    } else if (query.contains("watch")) {
        // Without "text" the words are empty, and any non-empty text drawn in the named item then
        // matches.
        const qint64 armedAt = DrawWatcher::instance().arm(query.value("watch").toString(),
                                                           query.value("text").toString(), windows);
        reply.insert("armedAt", double(armedAt));
    } else if (query.contains("drawn")) {
        reply = DrawWatcher::instance().state(query.value("drawn").toString());
    } else if (query.contains("frames")) {
        reply.insert("frames", FrameCounter::instance().counts(windows));
    } else {
        reply.insert("error", QStringLiteral("unknown request"));
    }
    // The compact form contains no line feeds, which keeps each reply on one line.
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
