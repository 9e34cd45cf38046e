#include "app/ItemProbe.h"

#include "diagnostics/DebugLog.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>

#include <optional>

namespace {

// The text as drawn: a password field shows its mask, not its text.
std::optional<QString> textOf(const QObject* object)
{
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
    if (!item->isVisible() || item->opacity() <= 0)
        return;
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
                      {"enabled", item->isEnabled()}};
    if (const auto text = textOf(item))
        entry.insert("text", *text);
    // A ticked box, a chosen card or row, as drawn.
    for (const char* state : {"checked", "selected"}) {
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
    if (item->objectName() == name)
        found.append(describe(item, windowIndex));
    for (const QQuickItem* child : item->childItems())
        findItems(child, name, windowIndex, found);
}

QList<QQuickWindow*> sceneWindows()
{
    QList<QQuickWindow*> windows;
    for (QWindow* window : QGuiApplication::allWindows())
        if (auto* scene = qobject_cast<QQuickWindow*>(window))
            windows.push_back(scene);
    return windows;
}

} // namespace

ItemProbe::ItemProbe(const QString& socketPath, QObject* parent)
    : QObject(parent), m_server(std::make_unique<QLocalServer>())
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        debugLog(QStringLiteral("app"), QStringLiteral("item probe cannot listen: %1").arg(m_server->errorString()));
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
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
        while (socket->canReadLine())
            socket->write(answer(socket->readLine().trimmed()) + '\n');
    });
}

QByteArray ItemProbe::answer(const QByteArray& request)
{
    const QJsonObject query = QJsonDocument::fromJson(request).object();
    const QList<QQuickWindow*> windows = sceneWindows();
    QJsonObject reply;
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
                                    {"minimized", bool(window->windowStates() & Qt::WindowMinimized)}});
        }
        reply.insert("windows", list);
    } else {
        reply.insert("error", QStringLiteral("unknown request"));
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
