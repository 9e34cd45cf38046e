#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <functional>

// A network manager that keeps the last reply it made, so a test can see
// what has arrived or whether the transfer was aborted, wherever the reply
// itself is parented.
class RecordingAccessManager : public QNetworkAccessManager {
public:
    QPointer<QNetworkReply> lastReply;
    // Every request made through it.
    int requestCount = 0;
    // Upload progress of the last reply as its own users see it: connected
    // first, so every other receiver of a report has had it when this changes.
    qint64 lastUploadSent = -1;
    qint64 lastUploadTotal = -1;
    bool lastUploadComplete() const { return lastUploadTotal > 0 && lastUploadSent == lastUploadTotal; }
    // Whether the last reply has reported its request written out in full.
    bool lastRequestSent = false;
    // Body bytes of the last reply that reached the transport so far (this
    // manager hears of them first, before the transport takes them all).
    qint64 lastBodyBytesArrived = 0;

    // Runs `then` once the last reply reports its request sent (at once if it
    // has), while `context` lives. A loopback server that answers only then
    // keeps Qt's HTTP/1 client out of a race of its own: an answer that
    // overtakes its bookkeeping of the send makes it take the server's later
    // close for a request to send again, and report a cut body as complete.
    void whenSent(QObject* context, std::function<void()> then)
    {
        if (lastRequestSent || !lastReply)
            then();
        else
            connect(lastReply, &QNetworkReply::requestSent, context, std::move(then), Qt::SingleShotConnection);
    }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, data);
        ++requestCount;
        lastReply = reply;
        lastUploadSent = lastUploadTotal = -1;
        lastRequestSent = false;
        lastBodyBytesArrived = 0;
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            // The transport takes every byte after this runs: what waits is new.
            if (reply == lastReply)
                lastBodyBytesArrived += reply->bytesAvailable();
        });
        connect(reply, &QNetworkReply::requestSent, this, [this, reply] {
            if (reply == lastReply)
                lastRequestSent = true;
        });
        connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64 total) {
            if (reply != lastReply)
                return;
            lastUploadSent = sent;
            lastUploadTotal = total;
        });
        return reply;
    }
};
