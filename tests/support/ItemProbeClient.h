#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QString>

// The tests' end of the program's item probe (src/app/ItemProbe.h): one
// connection to its socket, one JSON request a line and its answer.
class ItemProbeClient {
public:
    // Tries once, waiting up to `timeoutMs` for the program to accept.
    bool connectTo(const QString& socketPath, int timeoutMs);
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    void disconnect() { m_socket.abort(); }

    // The answer; empty when not connected or none came within `timeoutMs`.
    QJsonObject ask(const QJsonObject& request, int timeoutMs);

private:
    QLocalSocket m_socket;
};
