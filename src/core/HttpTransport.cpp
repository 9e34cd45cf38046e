#include "core/HttpTransport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <coroutine>

// ---------------------------------------------------------------------------
// Errors and headers

TransportError::TransportError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what((kindName(kind) + QStringLiteral(": ") + m_message).toUtf8())
{
}

QString TransportError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::timedOut: return QStringLiteral("timed out");
    case Kind::cancelled: return QStringLiteral("cancelled");
    case Kind::cannotConnect: return QStringLiteral("cannot connect");
    case Kind::hostNotFound: return QStringLiteral("host not found");
    case Kind::connectionLost: return QStringLiteral("connection lost");
    case Kind::tls: return QStringLiteral("TLS failure");
    case Kind::invalidRequest: return QStringLiteral("invalid request");
    case Kind::tooLarge: return QStringLiteral("response too large");
    case Kind::other: return QStringLiteral("network error");
    }
    return QStringLiteral("network error");
}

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
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return K::connectionLost;
    default:
        // Includes OperationCanceledError that we did not ask for: only the
        // caller's token makes a cancellation.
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
} // namespace

// Owns one QNetworkReply and the coroutine waiting on it. Resumption always
// happens on a later turn of the event loop, never inside a reply signal, so
// the awaiting coroutine may drop the reply freely.
class ReplyDriver : public QObject {
public:
    enum class Wait { head, data, finished };

    // `maxBodyBytes` bounds what the reply may buffer (zero: none): the
    // whole body of a reply read whole, the unread bytes of a stream (Qt's
    // read-buffer size does not hold an HTTP reply back).
    ReplyDriver(Scheduler& scheduler, HttpTimeouts timeouts, bool streaming, qint64 maxBodyBytes)
        : m_scheduler(scheduler)
        , m_timeouts(timeouts)
        , m_streaming(streaming)
        , m_maxBodyBytes(maxBodyBytes)
    {
    }

    static std::shared_ptr<ReplyDriver> create(Scheduler& scheduler, HttpTimeouts timeouts, bool streaming,
                                               qint64 maxBodyBytes = 0)
    {
        return std::shared_ptr<ReplyDriver>(new ReplyDriver(scheduler, timeouts, streaming, maxBodyBytes),
                                            [](ReplyDriver* driver) { driver->dispose(); });
    }

    void start(QNetworkAccessManager* manager, const HttpRequest& request, const std::optional<CancelToken>& cancel,
               const std::weak_ptr<ReplyDriver>& self)
    {
        QNetworkRequest qRequest(request.url);
        for (const auto& [name, value] : request.headers()) {
            if (isUnsafeHeaderName(name))
                throw TransportError(TransportError::Kind::invalidRequest,
                                     QStringLiteral("refused header name \"%1\"").arg(QString::fromLatin1(name.left(40).toPercentEncoding())));
            if (isUnsafeHeaderValue(value))
                throw TransportError(TransportError::Kind::invalidRequest,
                                     QStringLiteral("refused value of header %1: it contains CR, LF or NUL").arg(QString::fromLatin1(name)));
            qRequest.setRawHeader(name, value);
        }
        if (cancel && cancel->isCancelled())
            throw TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled before sending"));
        qRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // A redirect is an answer like any other status: followed, it would
        // carry the Authorization header to wherever it points.
        qRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        // The named verbs take Qt's own paths, which also serve non-HTTP schemes.
        if (request.method == "GET" && !request.body)
            m_reply = manager->get(qRequest);
        else if (request.method == "POST")
            m_reply = manager->post(qRequest, request.body.value_or(QByteArray()));
        else if (request.body)
            m_reply = manager->sendCustomRequest(qRequest, request.method, *request.body);
        else
            m_reply = manager->sendCustomRequest(qRequest, request.method);
        m_reply->setParent(this);
        if (m_streaming)
            m_reply->setReadBufferSize(256 * 1024); // the reader pulls; the socket waits meanwhile

        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
            noteActivity();
            captureHeadIfFinal();
            checkBodySize();
        });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            noteActivity();
            captureHeadIfFinal();
            if (checkBodySize())
                wake();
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

        m_lastActivity = m_scheduler.monotonicNow();
        if (m_timeouts.idle > std::chrono::milliseconds::zero())
            armIdle(m_timeouts.idle);
        const auto overall = !m_streaming && m_timeouts.wholeRequest > std::chrono::milliseconds::zero()
            ? m_timeouts.wholeRequest
            : m_timeouts.overall;
        if (overall > std::chrono::milliseconds::zero())
            m_overallTimer = m_scheduler.after(overall, this, [this] {
                fail(TransportError::Kind::timedOut, QStringLiteral("the transfer took longer than its overall limit"));
            });

        if (cancel) {
            // On the main thread the reply is aborted at once, so an owner that
            // cancels in its destructor leaves nothing running; from another
            // thread the abort hops to the main thread first.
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
    }

    struct Awaiter {
        ReplyDriver* driver;
        Wait wait;
        bool await_ready() const { return driver->isReady(wait); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            driver->m_waiter = handle;
            driver->m_waitFor = wait;
        }
        void await_resume() const {}
    };
    Awaiter until(Wait wait) { return Awaiter{this, wait}; }

    // Resumes on a later turn of the event loop, so a reader that is handed
    // bytes without waiting still lets the rest of the program run. Like
    // every wait, a disposed driver resumes nothing.
    struct TurnAwaiter {
        ReplyDriver* driver;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            driver->m_waiter = handle;
            driver->m_waitFor = Wait::data;
            driver->postResume();
        }
        void await_resume() const {}
    };
    TurnAwaiter nextTurn() { return TurnAwaiter{this}; }

    bool headReady() const { return m_headReady; }
    bool isFinished() const { return m_finished; }
    const std::optional<int>& status() const { return m_status; }
    const HttpHeaders& headers() const { return m_headers; }

    void throwIfFailed() const
    {
        if (m_failure)
            throw *m_failure;
    }

    // Bytes ready to hand out, without waiting (at most `maxBytes`; zero: all).
    QByteArray takeAvailable(qint64 maxBytes = 0)
    {
        if (!m_reply || !m_reply->isOpen())
            return {};
        return maxBytes > 0 ? m_reply->read(maxBytes) : m_reply->readAll();
    }

    HttpResponse takeResponse()
    {
        throwIfFailed();
        HttpResponse response;
        response.status = m_status;
        response.headers = m_headers;
        response.body = takeAvailable();
        return response;
    }

    void noteActivity() { m_lastActivity = m_scheduler.monotonicNow(); }

    // The stream's owner went away: stop the transfer, wake a reader.
    void abandon()
    {
        if (!m_finished)
            fail(TransportError::Kind::cancelled, QStringLiteral("stream closed by its reader"));
    }

private:
    bool isReady(Wait wait) const
    {
        switch (wait) {
        case Wait::head: return m_headReady || m_finished;
        case Wait::data: return m_finished || (m_reply && m_reply->bytesAvailable() > 0);
        case Wait::finished: return m_finished;
        }
        return true;
    }

    void wake()
    {
        if (m_waiter && isReady(m_waitFor))
            postResume();
    }

    void postResume()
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

    void armIdle(std::chrono::milliseconds delay)
    {
        m_idleTimer = m_scheduler.after(delay, this, [this] {
            const auto quiet = m_scheduler.monotonicNow() - m_lastActivity;
            if (quiet >= m_timeouts.idle)
                fail(TransportError::Kind::timedOut, QStringLiteral("no data within the request time-out"));
            else
                armIdle(m_timeouts.idle - quiet);
        });
    }

    // False once the body is known to pass its limit: announced by its
    // Content-Length or already buffered. The transfer is then failed.
    bool checkBodySize()
    {
        if (m_maxBodyBytes <= 0 || !m_reply || m_finished || m_failure)
            return true;
        if (m_streaming) {
            if (m_reply->bytesAvailable() <= m_maxBodyBytes)
                return true;
            fail(TransportError::Kind::tooLarge,
                 QStringLiteral("more than %1 bytes of the stream arrived unread").arg(m_maxBodyBytes));
            return false;
        }
        bool lengthKnown = false;
        const qlonglong announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
        if ((lengthKnown && announced > m_maxBodyBytes) || m_reply->bytesAvailable() > m_maxBodyBytes) {
            fail(TransportError::Kind::tooLarge,
                 QStringLiteral("the response body is larger than %1 bytes").arg(m_maxBodyBytes));
            return false;
        }
        return true;
    }

    void captureHeadIfFinal()
    {
        if (m_headReady || !m_reply)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        m_status = status.toInt();
        m_headers.clear();
        for (const auto& pair : m_reply->rawHeaderPairs())
            m_headers.emplace_back(pair.first, pair.second);
        m_headReady = true;
        wake();
    }

    void onFinished()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_idleTimer.cancel();
        m_overallTimer.cancel();
        m_cancelSubscription.reset();
        if (!m_failure) {
            // The status comes first: Qt reports a 401 as AuthenticationRequiredError.
            const auto error = m_reply->error();
            const bool networkFailure = error != QNetworkReply::NoError && !isHttpLevelError(error);
            const bool hasStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            if (networkFailure || (!hasStatus && error != QNetworkReply::NoError)) {
                m_failure = TransportError(classifyNetworkError(int(error)), m_reply->errorString());
            } else if (!m_headReady) {
                captureHeadIfFinal();
                m_headReady = true; // without a status: not an HTTP response
            }
        }
        wake();
    }

    void fail(TransportError::Kind kind, const QString& message)
    {
        if (m_finished || m_failure)
            return;
        m_failure = TransportError(kind, message);
        if (m_reply)
            m_reply->abort(); // emits finished, which keeps our failure
        else
            onFinished();
    }

    void dispose()
    {
        m_idleTimer.cancel();
        m_overallTimer.cancel();
        m_cancelSubscription.reset();
        m_waiter = {};
        if (m_reply) {
            disconnect(m_reply, nullptr, this, nullptr);
            if (!m_finished)
                m_reply->abort();
            m_reply->deleteLater();
            m_reply = nullptr;
        }
        deleteLater();
    }

    Scheduler& m_scheduler;
    HttpTimeouts m_timeouts;
    bool m_streaming;
    qint64 m_maxBodyBytes;
    QNetworkReply* m_reply = nullptr;
    TimerHandle m_idleTimer;
    TimerHandle m_overallTimer;
    CancelToken::Subscription m_cancelSubscription;
    std::chrono::milliseconds m_lastActivity{0};
    qint64 m_bytesSent = 0;
    qint64 m_bytesReceived = 0;
    bool m_headReady = false;
    bool m_finished = false;
    std::optional<int> m_status;
    HttpHeaders m_headers;
    std::optional<TransportError> m_failure;
    std::coroutine_handle<> m_waiter;
    Wait m_waitFor = Wait::finished;
    bool m_resumePosted = false;
};

} // namespace HttpDetail

using HttpDetail::ReplyDriver;

// ---------------------------------------------------------------------------
// Stream

HttpStream::HttpStream(std::shared_ptr<ReplyDriver> driver)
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
        co_await driver->until(ReplyDriver::Wait::data);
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
    }
    return shared.data();
}

QCoro::Task<HttpResponse> HttpTransport::send(HttpRequest request, std::optional<CancelToken> cancel)
{
    auto driver = ReplyDriver::create(m_scheduler, m_timeouts, false, m_maxBodyBytes);
    driver->start(m_manager, request, cancel, driver);
    co_await driver->until(ReplyDriver::Wait::finished);
    co_return driver->takeResponse();
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpTransport::open(HttpRequest request, std::optional<CancelToken> cancel)
{
    auto driver = ReplyDriver::create(m_scheduler, m_timeouts, true, m_maxBodyBytes);
    driver->start(m_manager, request, cancel, driver);
    co_await driver->until(ReplyDriver::Wait::head);
    if (!driver->headReady())
        driver->throwIfFailed();
    // A failure after the head surfaces from read(), after the bytes that came before it.
    co_return std::make_unique<HttpStream>(std::move(driver));
}
