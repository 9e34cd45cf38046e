/*
 * Sends one compact JSON object a line and blocks for the line that answers it.
 */
#include "ItemProbeClient.h"

#include <QJsonDocument>

bool ItemProbeClient::connectTo(const QString& socketPath, int timeoutMs)
{
    m_socket.abort();
    m_socket.connectToServer(socketPath);
    return m_socket.waitForConnected(timeoutMs);
}

QJsonObject ItemProbeClient::ask(const QJsonObject& request, int timeoutMs)
{
    // Compact output holds no line break, so the newline alone ends the request.
    if (!isConnected())
        return {};
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    // Each wait gets the full `timeoutMs` again.
    while (!m_socket.canReadLine())
        if (!m_socket.waitForReadyRead(timeoutMs))
            return {};
    return QJsonDocument::fromJson(m_socket.readLine()).object();
}
