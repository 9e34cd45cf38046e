#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

// A network manager that keeps the last reply it made, so a test can see
// what has arrived or whether the transfer was aborted, wherever the reply
// itself is parented.
class RecordingAccessManager : public QNetworkAccessManager {
public:
    QPointer<QNetworkReply> lastReply;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, data);
        lastReply = reply;
        return reply;
    }
};
