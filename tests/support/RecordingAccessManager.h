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
    // Upload progress of the last reply as its own users see it: connected
    // first, so every other receiver of a report has had it when this changes.
    qint64 lastUploadSent = -1;
    qint64 lastUploadTotal = -1;
    bool lastUploadComplete() const { return lastUploadTotal > 0 && lastUploadSent == lastUploadTotal; }
    // Requests of any reply written out in full, as the replies report them.
    int requestsSent = 0;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, data);
        lastReply = reply;
        lastUploadSent = lastUploadTotal = -1;
        connect(reply, &QNetworkReply::requestSent, this, [this] { ++requestsSent; });
        connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64 total) {
            if (reply != lastReply)
                return;
            lastUploadSent = sent;
            lastUploadTotal = total;
        });
        return reply;
    }
};
