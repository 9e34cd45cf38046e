#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <deque>
#include <functional>

// One parsed HTTP/1.1 request. Header names keep their case as sent; lookups
// ignore case.
struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse empty(int status);
    // FastAPI-style error body: {"detail": "..."}.
    static HttpResponse detail(int status, const QString& text);
};

// One client connection: reads requests (keep-alive, one at a time), writes
// whole responses or a chunked stream. A stream takes the connection over:
// no further request is read on it.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    explicit HttpConnection(QTcpSocket* socket, QObject* parent = nullptr);

    // A connection on which the client sends nothing for this long while the
    // server waits for it (between requests, or within one) is closed.
    // Zero: never. Read whenever such a wait begins.
    static void setIdleCloseMs(int ms);

    using Handler = std::function<void(HttpConnection*, HttpRequest)>;
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    void send(const HttpResponse& response);
    // Closes without answering (the client sees the connection drop).
    void refuse();
    // Leaves the request unanswered; the connection stays open until the
    // client gives up.
    void hang();

    // Chunked streaming. Pieces are written in order; each piece is one
    // chunk, sent after its own delay, so tests can split lines across
    // network reads.
    void beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers);
    void queueChunk(const QByteArray& bytes, int delayMs = 0);
    // Runs after everything queued before it has been written.
    void queueAction(std::function<void()> action, int delayMs = 0);
    void endStream();   // terminating chunk: a clean end of the body
    void dropStream();  // closes mid-body: the client sees a broken transfer
    // Closes mid-body right after what was written, as a server that goes
    // away does: no hint in the body, no pause before the close.
    void closeStream();
    // Writes `piece` as chunk after chunk for ever, as fast as the client
    // takes them (the next one once less than 64 KiB waits unsent).
    void floodStream(const QByteArray& piece);
    bool isStreaming() const { return m_streaming; }
    bool isOpen() const;
    int queuedPieces() const { return int(m_queue.size()); }

signals:
    void closed();

private:
    void onReadyRead();
    void processBuffer();
    void finishExchange();
    void askForBody(const HttpRequest& request);
    void pump();
    void writeChunkNow(const QByteArray& bytes);
    void markClosed();
    void armIdleTimer();
    void closeIdle();
    void writeFlood();

    struct Piece {
        QByteArray bytes;
        std::function<void()> action;
        int delayMs = 0;
    };

    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    Handler m_handler;
    bool m_busy = false;
    bool m_streaming = false;
    bool m_closing = false;
    bool m_pumpScheduled = false;
    bool m_closedReported = false;
    bool m_continueSent = false; // for the request whose body is awaited
    std::deque<Piece> m_queue;
    QTimer m_idleTimer;
    QByteArray m_floodChunk;
};

QByteArray httpReasonPhrase(int status);
