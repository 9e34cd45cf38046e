#pragma once

#include "core/Cancellation.h"
#include "core/Scheduler.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

// The HTTP layer under every backend client (app API, authentication, answer
// service, fault-report upload). It sends exactly the headers it is given:
// client identification and authorisation are the clients' business.
//
// Usage from a QCoro coroutine on the main thread:
//
//     auto transport = std::make_shared<HttpTransport>(scheduler, HttpTimeouts{15s, 20s});
//     HttpRequest request{url, "POST"};
//     request.setHeader("Accept", "application/json");
//     request.body = Json::encode(record);
//     HttpResponse response = co_await transport->send(std::move(request), token);
//     if (!response.isHttp()) ...            // e.g. a data: or file: URL
//     if (response.isSuccess()) ...          // 200..299; the body is read whole
//
//     auto stream = co_await transport->open(std::move(request), token);   // head only
//     while (auto chunk = co_await stream->read()) ...                    // none at the end
//
// Failures of the network are thrown as TransportError (never for an HTTP
// status: a 401 or a 500 is a normal HttpResponse, and so is a redirect,
// which is never followed). Nothing is read from or stored in a cache. A
// request is sent once: a connection that closes before the answer fails it,
// and only the caller decides to send it again. Main thread only.
//
// send() goes through the shared QNetworkAccessManager. open() reads its
// body on a connection of its own (HTTP/1.1 over TCP or TLS, the system's
// proxy settings as for every socket): Qt's reply takes a chunked body cut
// before its last chunk for a whole one now and then, and a stream must tell
// a cut answer from a finished one. Either way the bytes waiting in the
// process are bounded: a reader that falls behind holds the server back. A request keeps running when the HttpTransport object that
// started it is destroyed (cancel its token to stop it; on the main thread
// that aborts the reply at once); the Scheduler and the
// QNetworkAccessManager must outlive the request.
//
// Each client keeps one HttpTransport with its own HttpTimeouts (the answer
// service: 60 s idle, 90 s overall; the fault-report upload: 10 s idle, 15 s
// overall). The backend clients (src/backend) build their requests with
// RequestFrame (URL joining, client headers, error text, status judgement),
// frame streamed bodies with EventStreamLineReader and EventStreamParser, and
// renew a refused token through RemoteAuthenticationService::restoreSession()
// on the client's own transport.

// How a request failed below HTTP. The kinds are what the user-facing
// wording distinguishes.
class TransportError : public std::exception {
public:
    enum class Kind {
        timedOut,       // our idle or overall limit, or the socket's own time-out
        cancelled,      // the caller's CancelToken
        cannotConnect,  // refused, proxy unreachable
        hostNotFound,   // name resolution failed
        connectionLost, // failed after connecting, network gone
        closedByServer, // the other end closed the connection before the answer was whole
        tls,            // handshake or certificate failure
        invalidRequest, // refused before sending (a header with CR, LF or NUL)
        tooLarge,       // the response body passed its size limit
        other,
    };

    TransportError(Kind kind, QString message);

    Kind kind() const { return m_kind; }
    // Qt's own description of the failure (English), for logs and for "other".
    const QString& message() const { return m_message; }
    bool isCancellation() const { return m_kind == Kind::cancelled; }
    const char* what() const noexcept override { return m_what.constData(); }

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// One request: URL, method, headers, optional body. Header names compare
// without regard to case; setting one replaces its earlier value.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    std::optional<QByteArray> body;

    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
    const HttpHeaders& headers() const { return m_headers; }

private:
    HttpHeaders m_headers;
};

// The answer to a request. `status` is absent when the reply was not HTTP at
// all; callers treat that as an unrecognised response.
struct HttpResponse {
    std::optional<int> status;
    HttpHeaders headers;
    QByteArray body;

    bool isHttp() const { return status.has_value(); }
    bool isSuccess() const { return status && *status >= 200 && *status <= 299; }
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Limits of one network client. `idle` is the longest wait for more data
// (reset by every byte in either direction and by every read of a stream);
// `overall` limits the whole transfer, head to end. `wholeRequest`, when set,
// replaces `overall` for requests read whole (send()): a client whose streams
// may stay open for hours still bounds its plain requests. `head` limits the
// wait from sending until the whole head (status line and header fields) has
// arrived, so a head that trickles or never ends cannot hold a stream open.
// Zero means no limit.
struct HttpTimeouts {
    std::chrono::milliseconds idle{0};
    std::chrono::milliseconds overall{0};
    std::chrono::milliseconds wholeRequest{0};
    std::chrono::milliseconds head{0};
};

// The most bytes send() keeps of a response body: far above any answer of
// the backend, far below what would hurt the machine. Past it the request
// fails with TransportError(tooLarge).
inline constexpr qint64 kHttpMaxBodyBytes = 16 * 1024 * 1024;
// The most bytes one HttpStream::read() hands out.
inline constexpr qint64 kHttpStreamReadBytes = 64 * 1024;
// What a stream's socket may hold unread before the server is made to wait,
// and what Qt may hold of a reply's body before send() has taken it.
inline constexpr qint64 kHttpSocketBufferBytes = 256 * 1024;

namespace HttpDetail {
class TransferDriver;
// Maps a QNetworkReply::NetworkError below HTTP to our kinds.
TransportError::Kind classifyNetworkError(int qtNetworkError);
// Maps a QAbstractSocket::SocketError of a streamed request to our kinds.
TransportError::Kind classifySocketError(int qtSocketError);
// True for a header name or value we refuse to send (CR, LF, NUL; empty or ':' in a name).
bool isUnsafeHeaderName(const QByteArray& name);
bool isUnsafeHeaderValue(const QByteArray& value);
} // namespace HttpDetail

// A response whose body is read as it arrives, on a connection of its own.
// Destroying it closes the connection. The caller must not call read() again
// before the previous read has completed.
class HttpStream {
public:
    explicit HttpStream(std::shared_ptr<HttpDetail::TransferDriver> driver);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // The head: status absent when the reply was not HTTP.
    std::optional<int> status() const;
    const HttpHeaders& headers() const;

    // The next bytes of the body (at least one, at most kHttpStreamReadBytes),
    // or none at the end of a whole body; always on a later turn of the event
    // loop. Bytes that arrived before a failure are returned first; then the
    // failure is thrown as TransportError. A connection that closes before
    // the body's framing has ended (a chunked body without its last chunk, a
    // body shorter than its Content-Length) fails with closedByServer.
    QCoro::Task<std::optional<QByteArray>> read();
    // Everything up to the end of the body; more than `maxBytes` aborts the
    // transfer and throws TransportError(tooLarge).
    QCoro::Task<QByteArray> readAll(qint64 maxBytes = kHttpMaxBodyBytes);

private:
    std::shared_ptr<HttpDetail::TransferDriver> m_driver;
};

class HttpTransport {
public:
    // `manager` defaults to the application's one shared manager.
    HttpTransport(Scheduler& scheduler, HttpTimeouts timeouts, QNetworkAccessManager* manager = nullptr);

    // The process-wide manager, made on first use on the main thread.
    static QNetworkAccessManager* sharedAccessManager();

    const HttpTimeouts& timeouts() const { return m_timeouts; }
    // The body limit of send() (kHttpMaxBodyBytes unless changed).
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }

    // Sends the request and reads the whole body. Throws TransportError; a
    // header value with CR, LF or NUL is refused (invalidRequest) before
    // anything is sent, and so is a cancelled token; a body announced or grown
    // beyond maxBodyBytes() fails (tooLarge) as soon as that is known; a body
    // shorter than its Content-Length fails (closedByServer).
    QCoro::Task<HttpResponse> send(HttpRequest request, std::optional<CancelToken> cancel = std::nullopt);

    // Sends the request (http or https) and returns once the response head
    // has arrived; the body is then read through the stream. The time-outs
    // keep running while the stream is open; cancelling the token aborts it.
    QCoro::Task<std::unique_ptr<HttpStream>> open(HttpRequest request,
                                                  std::optional<CancelToken> cancel = std::nullopt);

private:
    Scheduler& m_scheduler;
    HttpTimeouts m_timeouts;
    QNetworkAccessManager* m_manager;
    qint64 m_maxBodyBytes = kHttpMaxBodyBytes;
};
