/*
 * Serves HTTP/1.1 on one client socket: bytes pile up in m_buffer, processBuffer() cuts one
 * complete request from the front and hands it to the handler, and the reply leaves through send()
 * or as a chunked stream. While m_busy, m_streaming or m_closing is set, no further request is
 * parsed and the idle timer is not armed. send() and endStream() both finish in finishExchange(),
 * which goes back to whatever the buffer still holds. Stream pieces wait in m_queue and pump()
 * writes them in order; beginStream() has to come first. After a disconnect the object reports
 * closed() and deletes itself, so a holder needs a QPointer or that signal.
 */
#include "HttpConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace {
// Checked while no blank line has been found yet, so it bounds how far an unfinished head can
// grow.
constexpr qsizetype maxHeadBytes = 64 * 1024;
constexpr qsizetype maxBodyBytes = 32 * 1024 * 1024;
constexpr qsizetype maxChunkLineBytes = 1024; // a size in hex and its extensions
// One value for the whole process. armIdleTimer() reads it when it starts a timer, so a timer
// already running keeps its old interval.
int idleCloseMs = 30'000;
}

void HttpConnection::setIdleCloseMs(int ms)
{
    idleCloseMs = ms;
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first match wins when a name is repeated. A missing header and one with an empty value both
// give an empty result; hasHeader() tells them apart.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpResponse HttpResponse::json(int status, const QByteArray& body)
{
    return {status, {{"Content-Type", "application/json"}}, body};
}

HttpResponse HttpResponse::empty(int status)
{
    return {status, {}, {}};
}

// The text goes through QJsonDocument so that quotes and line breaks in it are escaped.
HttpResponse HttpResponse::detail(int status, const QString& text)
{
    return json(status, QJsonDocument(QJsonObject{{"detail", text}}).toJson(QJsonDocument::Compact));
}

QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Keeps the status line complete for codes not listed: 418 gives "HTTP/1.1 418 Status".
    default: return "Status";
    }
}

HttpConnection::HttpConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
    // The socket becomes a child, so it is deleted together with this object.
    socket->setParent(this);
    // Turns off the delay that gathers small writes, so that short stream chunks leave one by one.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::markClosed);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpConnection::closeIdle);
    // Armed before any byte arrives, so a client that connects and stays silent is closed too.
    armIdleTimer();
}

void HttpConnection::armIdleTimer()
{
    // Only while the connection waits for the client: a request being
    // answered (or deliberately left hanging) and a stream are ours to end.
    if (idleCloseMs > 0 && !m_busy && !m_streaming && !m_closing)
        m_idleTimer.start(idleCloseMs);
    else
        m_idleTimer.stop();
}

void HttpConnection::closeIdle()
{
    // The timer may only end a wait for the client; the state is checked again before closing.
    if (!m_socket || m_busy || m_streaming || m_closing)
        return;
    m_closing = true;
    m_queue.clear();
    m_socket->disconnectFromHost();
}

bool HttpConnection::isOpen() const
{
    // False as soon as closing begins, even while the socket still sends its last bytes. send()
    // and the stream writers rely on this to fall silent.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closing;
}

void HttpConnection::onReadyRead()
{
    if (!m_socket)
        return;
    // Bytes are taken in even while a request is being answered; processBuffer() then leaves them
    // for the next round.
    m_buffer += m_socket->readAll();
    processBuffer();
    armIdleTimer();
}

// Parses from the start of m_buffer on each call and removes nothing until the request is
// complete, so a partial request simply returns and is parsed again when more bytes arrive.
void HttpConnection::processBuffer()
{
    if (m_busy || m_streaming || m_closing)
        return;
    qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    const qsizetype bareEnd = m_buffer.indexOf("\n\n");
    // Bare "\n" line ends are accepted as well. Whichever blank line comes first ends the head,
    // since a later one may already belong to the body.
    if (bareEnd >= 0 && (headEnd < 0 || bareEnd < headEnd)) {
        headEnd = bareEnd;
        separator = 2;
    }
    if (headEnd < 0) {
        if (m_buffer.size() > maxHeadBytes) {
            send(HttpResponse::detail(431, QStringLiteral("request head too large")));
            // Set after send(), which writes nothing once m_closing is set. The other error paths
            // keep the same order.
            m_closing = true;
            m_socket->disconnectFromHost();
        }
        return;
    }

    const QByteArray head = m_buffer.left(headEnd);
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    HttpRequest request;
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        m_busy = true;
        send(HttpResponse::detail(400, QStringLiteral("malformed request line")));
        m_closing = true;
        m_socket->disconnectFromHost();
        return;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    const QUrl url(QString::fromUtf8(request.target));
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line without a colon, or with nothing before it, is skipped and does not fail the
        // request.
        if (colon <= 0)
            continue;
        request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headEnd + separator;
    // Chunked coding is looked at first; with it, Content-Length is not read.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        // Decode the chunked body once all of it has arrived.
        QByteArray body;
        qsizetype pos = bodyStart;
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
            // No line end yet, but the size line may still be on its way. Past 1024 bytes it falls
            // through and is answered as malformed.
            if (lineEnd < 0 && m_buffer.size() - pos <= maxChunkLineBytes) {
                askForBody(request);
                return;
            }
            bool ok = false;
            // The size is hex and ends at the first ';': "1a;x=y" gives 26. In the -1 case ok
            // stays false, which leads to the 400 below.
            const qsizetype size = lineEnd < 0 || lineEnd - pos > maxChunkLineBytes
                ? -1
                : m_buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            // Compared without adding: a size near the integer limit must not wrap.
            if (!ok || size < 0 || size > maxBodyBytes - body.size()) {
                m_busy = true;
                send(HttpResponse::detail(400, QStringLiteral("malformed chunked body")));
                m_closing = true;
                m_socket->disconnectFromHost();
                return;
            }
            if (size == 0) {
                // The zero chunk may be followed by trailer lines. They are skipped up to the
                // blank line and do not reach request.headers.
                const qsizetype trailerEnd = m_buffer.indexOf("\r\n\r\n", lineEnd);
                const qsizetype end = (m_buffer.mid(lineEnd, 4) == "\r\n\r\n") ? lineEnd + 4 : (trailerEnd < 0 ? -1 : trailerEnd + 4);
                if (end < 0)
                    return;
                request.body = body;
                m_buffer.remove(0, end);
                break;
            }
            // Waits for the data and its closing line break. With "5\r\nhello\r\n" at pos 0,
            // lineEnd is 1, 1 + 2 + 5 + 2 = 10 bytes are needed, and the next chunk starts at 10.
            if (m_buffer.size() < lineEnd + 2 + size + 2) {
                askForBody(request);
                return;
            }
            body += m_buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    } else {
        bool ok = true;
        const QByteArray lengthText = request.header("Content-Length");
        // No Content-Length means no body. Text that is not a number gets 400, a number outside
        // the range 413.
        const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0 || length > maxBodyBytes) {
            m_busy = true;
            send(HttpResponse::detail(ok ? 413 : 400, QStringLiteral("bad Content-Length")));
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        if (m_buffer.size() < bodyStart + length) {
            askForBody(request);
            return;
        }
        request.body = m_buffer.mid(bodyStart, length);
        m_buffer.remove(0, bodyStart + length);
    }
    // The next request on this connection may ask for its own 100 Continue.
    m_continueSent = false;

    // Set before the handler runs, because the handler may answer at once and finishExchange()
    // clears it again.
    m_busy = true;
    // Needed when finishExchange() led here: no armIdleTimer() follows on that path, and the timer
    // would run on during the answer.
    m_idleTimer.stop();
    if (m_handler)
        m_handler(this, std::move(request));
    else
        send(HttpResponse::detail(500, QStringLiteral("no handler")));
}

void HttpConnection::askForBody(const HttpRequest& request)
{
    // curl waits a second for this before it sends a large body by itself.
    if (m_continueSent || request.header("Expect").toLower() != "100-continue")
        return;
    m_continueSent = true;
    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_socket->flush();
}

void HttpConnection::send(const HttpResponse& response)
{
    if (!isOpen())
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + httpReasonPhrase(response.status) + "\r\n";
    bool hasType = false;
    for (const auto& [key, value] : response.headers) {
        out += key + ": " + value + "\r\n";
        hasType = hasType || key.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!hasType && !response.body.isEmpty())
        out += "Content-Type: text/plain; charset=utf-8\r\n";
    // A 204 carries neither a length nor a body; without a length on other replies a keep-alive
    // client could not tell where the body ends.
    if (response.status != 204 && response.status >= 200)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "\r\n";
    if (response.status != 204)
        out += response.body;
    m_socket->write(out);
    m_socket->flush();
    finishExchange();
}

void HttpConnection::finishExchange()
{
    m_busy = false;
    armIdleTimer();
    // Further pipelined or keep-alive requests wait until this one is done.
    QTimer::singleShot(0, this, [this] { processBuffer(); });
}

void HttpConnection::refuse()
{
    if (!m_socket)
        return;
    m_closing = true;
    m_queue.clear();
    m_socket->abort();
    // Covers a socket whose abort() emits no disconnected signal. If it did emit one,
    // m_closedReported makes this second call harmless.
    markClosed();
}

void HttpConnection::markClosed()
{
    m_queue.clear();
    m_closing = true;
    if (m_closedReported)
        return;
    m_closedReported = true;
    emit closed();
    // Deferred, because this can run inside a signal of the socket that the object owns.
    deleteLater();
}

void HttpConnection::hang()
{
    // Nothing to do: m_busy stays set, so nothing more is read or answered.
}

void HttpConnection::beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    if (!isOpen())
        return;
    // m_busy stays set from the request as well; endStream() clears both flags.
    m_streaming = true;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    for (const auto& [key, value] : headers)
        out += key + ": " + value + "\r\n";
    out += "Transfer-Encoding: chunked\r\n\r\n";
    m_socket->write(out);
    m_socket->flush();
}

void HttpConnection::queueChunk(const QByteArray& bytes, int delayMs)
{
    // An empty piece with a delay is kept: it writes nothing and acts as a pause.
    if (bytes.isEmpty() && delayMs == 0)
        return;
    m_queue.push_back({bytes, {}, delayMs});
    pump();
}

void HttpConnection::queueAction(std::function<void()> action, int delayMs)
{
    m_queue.push_back({{}, std::move(action), delayMs});
    pump();
}

// Writes pieces until one has a delay, then leaves the rest to a timer. Delays add up: pieces with
// 0, 30 and 30 ms go out at 0, 30 and 60 ms. While the timer runs, m_pumpScheduled makes newly
// queued pieces wait their turn.
void HttpConnection::pump()
{
    if (m_pumpScheduled)
        return;
    while (!m_queue.empty()) {
        if (!isOpen()) {
            m_queue.clear();
            return;
        }
        Piece& next = m_queue.front();
        if (next.delayMs > 0) {
            m_pumpScheduled = true;
            const int delay = next.delayMs;
            // Cleared so that the piece is written, not delayed again, when the timer comes back
            // to it.
            next.delayMs = 0;
            QTimer::singleShot(delay, this, [this] {
                m_pumpScheduled = false;
                pump();
            });
            return;
        }
        // Taken off the queue before it runs, since an action such as endStream() clears the queue
        // and would destroy itself while running.
        Piece piece = std::move(next);
        m_queue.pop_front();
        if (piece.action)
            piece.action();
        else
            writeChunkNow(piece.bytes);
    }
}

void HttpConnection::writeChunkNow(const QByteArray& bytes)
{
    // An empty chunk would be written with size 0, which ends the body.
    if (!isOpen() || bytes.isEmpty())
        return;
    m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    m_socket->flush();
}

void HttpConnection::endStream()
{
    if (!isOpen())
        return;
    // Pieces still waiting are discarded; to end after them, queue this call with queueAction().
    m_queue.clear();
    m_socket->write("0\r\n\r\n");
    m_socket->flush();
    m_streaming = false;
    finishExchange();
}

void HttpConnection::dropStream()
{
    if (!m_socket)
        return;
    m_queue.clear();
    // From here isOpen() is false, so nothing else can get between the data sent so far and the
    // close.
    m_closing = true;
    // Promise a chunk that never comes: the client sees a broken transfer
    // whatever order it reads the last data and the close in.
    if (m_streaming)
        m_socket->write("10\r\n");
    m_socket->flush();
    // The pause lets the client take in what came before as body data;
    // Qt's client may otherwise take the close for the end of the body.
    QTimer::singleShot(50, this, [this] {
        if (m_socket)
            m_socket->disconnectFromHost();
    });
}

void HttpConnection::closeStream()
{
    if (!m_socket)
        return;
    m_queue.clear();
    m_closing = true;
    m_socket->flush();
    m_socket->disconnectFromHost();
}

void HttpConnection::floodStream(const QByteArray& piece)
{
    if (!isOpen() || piece.isEmpty())
        return;
    m_queue.clear();
    // Framed once and reused for each write.
    m_floodChunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::writeFlood);
    writeFlood();
}

void HttpConnection::writeFlood()
{
    // Runs again on each bytesWritten, so a slow client holds the loop back and unsent data stays
    // below 64 KiB plus one framed chunk.
    while (isOpen() && m_socket->bytesToWrite() < 64 * 1024)
        m_socket->write(m_floodChunk);
}
