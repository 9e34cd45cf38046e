#include "core/HttpTransport.h"

#include "core/HttpTransfer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QAbstractSocket>
#include <QPointer>
#include <QThread>

#include <cstring>

// ---------------------------------------------------------------------------
// Headers

namespace {
std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}
} // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [key, existing] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    m_headers.emplace_back(name, value);
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const
{
    return findHeader(m_headers, name);
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

namespace HttpDetail {

bool isUnsafeHeaderValue(const QByteArray& value)
{
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    return false;
}

bool isUnsafeHeaderName(const QByteArray& name)
{
    if (name.isEmpty() || isUnsafeHeaderValue(name))
        return true;
    for (char c : name)
        if (c == ':' || c == ' ' || c == '\t')
            return true;
    return false;
}

void checkHeaders(const HttpRequest& request)
{
    for (const auto& [name, value] : request.headers()) {
        if (isUnsafeHeaderName(name))
            throw TransportError(TransportError::Kind::invalidRequest,
                                 QStringLiteral("refused header name \"%1\"").arg(QString::fromLatin1(name.left(40).toPercentEncoding())));
        if (isUnsafeHeaderValue(value))
            throw TransportError(TransportError::Kind::invalidRequest,
                                 QStringLiteral("refused value of header %1: it contains CR, LF or NUL").arg(QString::fromLatin1(name)));
    }
}

TransportError::Kind classifyNetworkError(int qtNetworkError)
{
    using K = TransportError::Kind;
    switch (QNetworkReply::NetworkError(qtNetworkError)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return K::cannotConnect;
    case QNetworkReply::HostNotFoundError:
        return K::hostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return K::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return K::tls;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return K::connectionLost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    // The connection closed under a request that Qt would have sent again.
    case QNetworkReply::ContentReSendError:
        return K::closedByServer;
    default:
        // Includes OperationCanceledError that we did not ask for: only the
        // caller's token makes a cancellation.
        return K::other;
    }
}

TransportError::Kind classifySocketError(int qtSocketError)
{
    using K = TransportError::Kind;
    switch (QAbstractSocket::SocketError(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
        return K::cannotConnect;
    case QAbstractSocket::HostNotFoundError:
        return K::hostNotFound;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return K::timedOut;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInvalidUserDataError:
        return K::tls;
    case QAbstractSocket::NetworkError:
        return K::connectionLost;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return K::closedByServer;
    default:
        return K::other;
    }
}

namespace {
// Errors Qt derives from an HTTP status (401 → AuthenticationRequiredError,
// 407 → ProxyAuthenticationRequiredError, 500 → InternalServerError …): with
// a status, it is the answer, not a failure.
bool isHttpLevelError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 201 && code <= 499) || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// A request body Qt can read once and never rewind: a request whose
// connection closes under it fails instead of going out a second time.
class OneShotBody : public QIODevice {
public:
    OneShotBody(QByteArray bytes, QObject* parent)
        : QIODevice(parent)
        , m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_position + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_position >= m_bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_bytes.size() - m_position);
        std::memcpy(data, m_bytes.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
};
} // namespace

// ---------------------------------------------------------------------------
// What every transfer shares

TransferDriver::TransferDriver(Scheduler& scheduler, HttpTimeouts timeouts)
    : m_scheduler(scheduler)
    , m_timeouts(timeouts)
{
}

void TransferDriver::startTimers(std::chrono::milliseconds overall)
{
    m_lastActivity = m_scheduler.monotonicNow();
    if (m_timeouts.idle > std::chrono::milliseconds::zero())
        armIdle(m_timeouts.idle);
    if (overall > std::chrono::milliseconds::zero())
        m_overallTimer = m_scheduler.after(overall, this, [this] {
            fail(TransportError::Kind::timedOut, QStringLiteral("the transfer took longer than its overall limit"));
        });
    if (m_timeouts.head > std::chrono::milliseconds::zero())
        m_headTimer = m_scheduler.after(m_timeouts.head, this, [this] {
            fail(TransportError::Kind::timedOut, QStringLiteral("the response head did not arrive within its limit"));
        });
}

void TransferDriver::watchCancellation(const std::optional<CancelToken>& cancel,
                                       const std::weak_ptr<TransferDriver>& self)
{
    if (!cancel)
        return;
    m_cancelSubscription = cancel->onCancel([self] {
        auto abort = [self] {
            if (auto driver = self.lock())
                driver->fail(TransportError::Kind::cancelled, QStringLiteral("cancelled"));
        };
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            abort();
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), abort, Qt::QueuedConnection);
    });
}

void TransferDriver::noteActivity()
{
    m_lastActivity = m_scheduler.monotonicNow();
}

void TransferDriver::abandon()
{
    if (!m_finished)
        fail(TransportError::Kind::cancelled, QStringLiteral("stream closed by its reader"));
}

void TransferDriver::setHead(std::optional<int> status, HttpHeaders headers)
{
    m_status = status;
    m_headers = std::move(headers);
    m_headReady = true;
    m_headTimer.cancel();
    wake();
}

void TransferDriver::finish(std::optional<TransportError> failure)
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_failure)
        m_failure = std::move(failure);
    m_idleTimer.cancel();
    m_overallTimer.cancel();
    m_headTimer.cancel();
    m_cancelSubscription.reset();
    wake();
}

void TransferDriver::fail(TransportError::Kind kind, const QString& message)
{
    if (m_finished)
        return;
    finish(TransportError(kind, message));
    abortTransfer();
}

bool TransferDriver::isReady(Wait wait)
{
    switch (wait) {
    case Wait::head: return m_headReady || m_finished;
    case Wait::data: return m_finished || hasData();
    case Wait::finished: return m_finished;
    }
    return true;
}

void TransferDriver::wake()
{
    if (m_waiter && isReady(m_waitFor))
        postResume();
}

void TransferDriver::postResume()
{
    if (m_resumePosted)
        return;
    m_resumePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumePosted = false;
            if (auto handle = std::exchange(m_waiter, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void TransferDriver::armIdle(std::chrono::milliseconds delay)
{
    m_idleTimer = m_scheduler.after(delay, this, [this] {
        const auto quiet = m_scheduler.monotonicNow() - m_lastActivity;
        if (quiet >= m_timeouts.idle)
            fail(TransportError::Kind::timedOut, QStringLiteral("no data within the request time-out"));
        else
            armIdle(m_timeouts.idle - quiet);
    });
}

void TransferDriver::dispose()
{
    m_idleTimer.cancel();
    m_overallTimer.cancel();
    m_headTimer.cancel();
    m_cancelSubscription.reset();
    m_waiter = {};
    releaseTransfer();
    deleteLater();
}

// ---------------------------------------------------------------------------
// A request read whole, through the shared manager

// Owns one QNetworkReply. Qt holds at most kHttpSocketBufferBytes of its body
// (the reply's read-buffer size); the rest waits in the socket, so what the
// driver takes out is what the body limit counts.
class ReplyDriver final : public TransferDriver {
public:
    ReplyDriver(Scheduler& scheduler, HttpTimeouts timeouts, qint64 maxBodyBytes)
        : TransferDriver(scheduler, timeouts)
        , m_maxBodyBytes(maxBodyBytes)
    {
    }

    void start(QNetworkAccessManager* manager, const HttpRequest& request, const std::optional<CancelToken>& cancel,
               const std::weak_ptr<TransferDriver>& self)
    {
        checkHeaders(request);
        m_method = request.method;
        QNetworkRequest qRequest(request.url);
        for (const auto& [name, value] : request.headers())
            qRequest.setRawHeader(name, value);
        if (cancel && cancel->isCancelled())
            throw TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled before sending"));
        qRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // A redirect is an answer like any other status: followed, it would
        // carry the Authorization header to wherever it points.
        qRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        if (request.method == "GET" && !request.body) {
            // The named verb takes Qt's own path, which also serves non-HTTP schemes.
            m_reply = manager->get(qRequest);
        } else {
            // Qt sends a request again by itself when its connection closes
            // before the answer; a request that changes something the server
            // may already have done. Its body is read once, never rewound.
            const QByteArray body = request.body.value_or(QByteArray());
            qRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            qRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
            auto* upload = new OneShotBody(body, this);
            if (request.method == "POST")
                m_reply = manager->post(qRequest, upload);
            else if (request.method == "PUT")
                m_reply = manager->put(qRequest, upload);
            else
                m_reply = manager->sendCustomRequest(qRequest, request.method, upload);
        }
        m_reply->setParent(this);
        // Set before the request starts (Qt starts it on a later turn): Qt's
        // network thread then reads no further ahead than this.
        m_reply->setReadBufferSize(kHttpSocketBufferBytes);

        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
            noteActivity();
            checkAnnouncedSize();
        });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            noteActivity();
            drain();
        });
        // Progress reaches us queued from the network thread, sometimes more
        // than once for the same count: only bytes not seen before are news.
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (received > std::exchange(m_bytesReceived, std::max(m_bytesReceived, received)))
                noteActivity();
        });
        connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > std::exchange(m_bytesSent, std::max(m_bytesSent, sent)))
                noteActivity();
        });
        connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        if (m_reply->isFinished())
            QMetaObject::invokeMethod(this, [this] { onFinished(); }, Qt::QueuedConnection);

        startTimers(m_timeouts.wholeRequest > std::chrono::milliseconds::zero() ? m_timeouts.wholeRequest
                                                                                 : m_timeouts.overall);
        watchCancellation(cancel, self);
    }

    QByteArray takeAvailable(qint64) override { return std::exchange(m_body, {}); }

    HttpResponse takeResponse()
    {
        throwIfFailed();
        HttpResponse response;
        response.status = status();
        response.headers = headers();
        response.body = std::exchange(m_body, {});
        return response;
    }

private:
    bool hasData() override { return false; }

    void abortTransfer() override
    {
        if (m_reply)
            m_reply->abort(); // emits finished, which keeps our outcome
    }

    void releaseTransfer() override
    {
        if (!m_reply)
            return;
        disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    // Moves what Qt holds into the body, which the limit bounds.
    void drain()
    {
        if (!m_reply || isFinished() || !m_reply->isOpen())
            return;
        m_body += m_reply->readAll();
        if (m_maxBodyBytes > 0 && m_body.size() > m_maxBodyBytes)
            fail(TransportError::Kind::tooLarge,
                 QStringLiteral("the response body is larger than %1 bytes").arg(m_maxBodyBytes));
    }

    void checkAnnouncedSize()
    {
        if (m_maxBodyBytes <= 0 || !m_reply || isFinished())
            return;
        bool lengthKnown = false;
        const qlonglong announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
        if (lengthKnown && announced > m_maxBodyBytes)
            fail(TransportError::Kind::tooLarge,
                 QStringLiteral("the response body is larger than %1 bytes").arg(m_maxBodyBytes));
    }

    void captureHead()
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        HttpHeaders headers;
        for (const auto& pair : m_reply->rawHeaderPairs())
            headers.emplace_back(pair.first, pair.second);
        // Without a status: not an HTTP response.
        setHead(status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt, std::move(headers));
    }

    // Qt ends a body that lost its connection as if whole now and then; a
    // body shorter than its announced length did not arrive.
    std::optional<TransportError> shortBody(int status) const
    {
        if (m_method == "HEAD" || status == 204 || status == 304)
            return std::nullopt;
        bool lengthKnown = false;
        const qlonglong announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
        // Qt decodes a compressed body, whose length is another.
        if (!lengthKnown || m_reply->hasRawHeader("Content-Encoding") || m_body.size() >= announced)
            return std::nullopt;
        return TransportError(TransportError::Kind::closedByServer,
                              QStringLiteral("the connection closed with %1 bytes of the body's Content-Length missing")
                                  .arg(announced - m_body.size()));
    }

    void onFinished()
    {
        if (isFinished())
            return;
        drain();
        if (isFinished())
            return;
        // The status comes first: Qt reports a 401 as AuthenticationRequiredError.
        const auto error = m_reply->error();
        const bool networkFailure = error != QNetworkReply::NoError && !isHttpLevelError(error);
        const bool hasStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (networkFailure || (!hasStatus && error != QNetworkReply::NoError)) {
            finish(TransportError(classifyNetworkError(int(error)), m_reply->errorString()));
            return;
        }
        captureHead();
        finish(hasStatus ? shortBody(*this->status()) : std::nullopt);
    }

    qint64 m_maxBodyBytes;
    QByteArray m_method;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_body;
    qint64 m_bytesSent = 0;
    qint64 m_bytesReceived = 0;
};

} // namespace HttpDetail

using HttpDetail::ReplyDriver;
using HttpDetail::TransferDriver;

// ---------------------------------------------------------------------------
// Stream

HttpStream::HttpStream(std::shared_ptr<TransferDriver> driver)
    : m_driver(std::move(driver))
{
}

HttpStream::~HttpStream()
{
    if (m_driver)
        m_driver->abandon();
}

std::optional<int> HttpStream::status() const
{
    return m_driver->status();
}

const HttpHeaders& HttpStream::headers() const
{
    return m_driver->headers();
}

QCoro::Task<std::optional<QByteArray>> HttpStream::read()
{
    auto driver = m_driver;
    // One piece per turn of the event loop: a server that sends faster than
    // its reader works never holds the main thread.
    co_await driver->nextTurn();
    driver->noteActivity(); // our own slowness is not the server's silence
    for (;;) {
        QByteArray bytes = driver->takeAvailable(kHttpStreamReadBytes);
        if (!bytes.isEmpty())
            co_return bytes;
        if (driver->isFinished()) {
            driver->throwIfFailed();
            co_return std::nullopt;
        }
        co_await driver->until(TransferDriver::Wait::data);
    }
}

QCoro::Task<QByteArray> HttpStream::readAll(qint64 maxBytes)
{
    QByteArray all;
    while (auto chunk = co_await read()) {
        if (all.size() + chunk->size() > maxBytes) {
            m_driver->abandon();
            throw TransportError(TransportError::Kind::tooLarge,
                                 QStringLiteral("the response body is larger than %1 bytes").arg(maxBytes));
        }
        all += *chunk;
    }
    co_return all;
}

// ---------------------------------------------------------------------------
// Transport

HttpTransport::HttpTransport(Scheduler& scheduler, HttpTimeouts timeouts, QNetworkAccessManager* manager)
    : m_scheduler(scheduler)
    , m_timeouts(timeouts)
    , m_manager(manager ? manager : sharedAccessManager())
{
}

QNetworkAccessManager* HttpTransport::sharedAccessManager()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        shared->setCache(nullptr);
        // Ended while the application object still delivers events: as its
        // child it would go only after, and its network thread, still running
        // then, crashes the program when it delivers one (a kept-alive
        // connection closing, say) as the object goes.
        qAddPostRoutine([] { delete shared.data(); });
    }
    return shared.data();
}

QCoro::Task<HttpResponse> HttpTransport::send(HttpRequest request, std::optional<CancelToken> cancel)
{
    auto driver = TransferDriver::create<ReplyDriver>(m_scheduler, m_timeouts, m_maxBodyBytes);
    driver->start(m_manager, request, cancel, driver);
    co_await driver->until(TransferDriver::Wait::finished);
    co_return driver->takeResponse();
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpTransport::open(HttpRequest request, std::optional<CancelToken> cancel)
{
    std::shared_ptr<TransferDriver> driver = HttpDetail::openStreamTransfer(m_scheduler, m_timeouts, request, cancel);
    co_await driver->until(TransferDriver::Wait::head);
    if (!driver->headReady())
        driver->throwIfFailed();
    // A failure after the head surfaces from read(), after the bytes that came before it.
    co_return std::make_unique<HttpStream>(std::move(driver));
}
