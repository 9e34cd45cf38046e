/*
 * Serves HTTP from the event loop of the thread that owns it, so requests are read only while that
 * loop runs, as in spinUntil(). Bytes gather per connection until head and body are whole; then
 * the request is recorded and the handler gets it with the socket. The static writers answer on
 * that socket, either in one go with respond() or with startChunked(), chunk() and endChunks() in
 * that order.
 */
#include "LoopbackServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <memory>

LoopbackServer::LoopbackServer()
{
    // Port 0 lets the system pick a free one, which baseUrl() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
}

QString LoopbackServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void LoopbackServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        // Shared by every call of the lambda below, since a request may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        auto handled = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, handled] {
            *buffer += socket->readAll();
            // One request is handled per connection; later bytes are only gathered.
            if (*handled)
                return;
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
            }
            const qsizetype length = request.header("content-length").toLongLong();
            // With the blank line's start at 40 and a Content-Length of 5, 49 bytes must be there.
            // Without that header the length is 0 and the head alone is enough.
            if (buffer->size() < headEnd + 4 + length)
                return;
            request.body = buffer->mid(headEnd + 4, length);
            *handled = true;
            m_requests.push_back(request);
            if (m_handler)
                m_handler(request, socket);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

void LoopbackServer::respond(QTcpSocket* socket, int status, const QByteArray& body, const QList<QByteArray>& headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const QByteArray& header : headers)
        head += header + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->flush();
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

void LoopbackServer::startChunked(QTcpSocket* socket, int status, const QList<QByteArray>& headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const QByteArray& header : headers)
        head += header + "\r\n";
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->flush();
}

void LoopbackServer::chunk(QTcpSocket* socket, const QByteArray& bytes)
{
    // The size is in hexadecimal: 26 bytes go out under "1a". Empty `bytes` would write the end
    // mark of endChunks().
    socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    socket->flush();
}

void LoopbackServer::endChunks(QTcpSocket* socket)
{
    socket->write("0\r\n\r\n");
    socket->flush();
    socket->disconnectFromHost();
}

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() leaves deleteLater() objects alone, so they are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1); // fixed-wait: a pause between looks, so the wait leaves the cores to the work
    }
    return true;
}

bool roundTrip(QObject* receiver, int ms)
{
    // Shared with the queued call, which may still run after this wait has timed out and returned.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        receiver ? receiver : QCoreApplication::instance(), [reached] { reached->store(true); }, Qt::QueuedConnection);
    return spinUntil([&] { return reached->load(); }, ms);
}
