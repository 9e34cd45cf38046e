#pragma once

#include "TestPatience.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <vector>

// A tiny HTTP/1.1 server on 127.0.0.1 for transport tests: it records each
// request and hands the socket to a test-supplied handler, which answers at
// once or keeps the socket to write more later.
class LoopbackServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        std::map<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        bool has(const QByteArray& name) const { return headers.count(name.toLower()) != 0; }
        QByteArray header(const QByteArray& name) const
        {
            auto it = headers.find(name.toLower());
            return it == headers.end() ? QByteArray() : it->second;
        }
    };
    using Handler = std::function<void(const Request&, QTcpSocket*)>;

    LoopbackServer();
    QString baseUrl() const;
    quint16 port() const { return m_server.serverPort(); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const std::vector<Request>& requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }

    // Whole answer, then the connection closes.
    static void respond(QTcpSocket* socket, int status, const QByteArray& body,
                        const QList<QByteArray>& headers = {});
    // Head of a chunked answer; then chunk() and endChunks().
    static void startChunked(QTcpSocket* socket, int status, const QList<QByteArray>& headers = {});
    static void chunk(QTcpSocket* socket, const QByteArray& bytes);
    static void endChunks(QTcpSocket* socket);

private:
    void onConnection();

    QTcpServer m_server;
    Handler m_handler;
    std::vector<Request> m_requests;
    int m_connections = 0;
};

// Runs the event loop until `done` holds (at most `ms` of real time).
bool spinUntil(const std::function<bool()>& done, int ms = kTestPatienceMs);

// Runs the event loop until a call queued now on `receiver`'s thread has run:
// everything posted to that thread before it has been delivered by then.
bool roundTrip(QObject* receiver = nullptr, int ms = kTestPatienceMs);
