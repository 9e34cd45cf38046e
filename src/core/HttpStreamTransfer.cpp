#include "core/Http1ResponseReader.h"
#include "core/HttpTransfer.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace HttpDetail {

namespace {

// Header fields the connection itself decides.
bool isConnectionHeader(const QByteArray& name)
{
    for (const char* own : {"Host", "Content-Length", "Connection", "Transfer-Encoding"})
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    const bool defaultPort = port < 0 || (url.scheme() == QLatin1String("https") ? port == 443 : port == 80);
    return defaultPort ? host : host + ':' + QByteArray::number(port);
}

// The request as it goes on the wire: one request per connection, which
// the server closes after its answer.
QByteArray requestBytes(const HttpRequest& request)
{
    QByteArray target = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader(request.url) + "\r\n";
    for (const auto& [name, value] : request.headers())
        if (!isConnectionHeader(name))
            bytes += name + ": " + value + "\r\n";
    if (request.body || (request.method != "GET" && request.method != "HEAD"))
        bytes += "Content-Length: " + QByteArray::number(request.body.value_or(QByteArray()).size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    if (request.body)
        bytes += *request.body;
    return bytes;
}

} // namespace

// One streamed request on a socket of its own. Bytes leave the socket only as
// the reader asks for them: its read buffer is bounded, so a server that
// sends faster than the reader reads is held back by TCP itself, and at most
// about kHttpSocketBufferBytes plus two pieces wait in the process. The body
// is framed by Http1ResponseReader, so a connection that closes before the
// body's end is a failure, and nothing is ever sent twice.
class SocketStreamDriver final : public TransferDriver {
public:
    SocketStreamDriver(Scheduler& scheduler, HttpTimeouts timeouts, QByteArray method)
        : TransferDriver(scheduler, timeouts)
        , m_reader(std::move(method))
    {
    }

    void start(const HttpRequest& request, const std::optional<CancelToken>& cancel,
               const std::weak_ptr<TransferDriver>& self)
    {
        checkHeaders(request);
        const QString scheme = request.url.scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            throw TransportError(TransportError::Kind::other,
                                 QStringLiteral("a stream needs an http or https address, not \"%1\"").arg(scheme));
        if (request.url.host().isEmpty())
            throw TransportError(TransportError::Kind::invalidRequest, QStringLiteral("the address names no host"));
        if (isUnsafeHeaderName(request.method))
            throw TransportError(TransportError::Kind::invalidRequest, QStringLiteral("refused method"));
        if (cancel && cancel->isCancelled())
            throw TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled before sending"));

        const bool tls = scheme == QLatin1String("https");
        if (tls) {
            auto* socket = new QSslSocket(this);
            QSslConfiguration configuration = socket->sslConfiguration();
            configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
            socket->setSslConfiguration(configuration);
            connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] { noteActivity(); });
            m_socket = socket;
        } else {
            m_socket = new QTcpSocket(this);
        }
        m_socket->setReadBufferSize(kHttpSocketBufferBytes);
        connect(m_socket, &QAbstractSocket::readyRead, this, [this] {
            noteActivity();
            advance();
        });
        connect(m_socket, &QAbstractSocket::bytesWritten, this, [this] { noteActivity(); });
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
            m_closed = true;
            advance();
        });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A close by the server is judged by the body's framing, once
            // every byte before it has been read.
            if (error == QAbstractSocket::RemoteHostClosedError) {
                m_closed = true;
                advance();
                return;
            }
            fail(classifySocketError(int(error)), m_socket->errorString());
        });

        const quint16 port = quint16(request.url.port(tls ? 443 : 80));
        if (tls)
            static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(request.url.host(), port);
        else
            m_socket->connectToHost(request.url.host(), port);
        // Written once connected (encrypted); never again.
        if (!isFinished())
            m_socket->write(requestBytes(request));

        startTimers(m_timeouts.overall);
        watchCancellation(cancel, self);
    }

    QByteArray takeAvailable(qint64 maxBytes) override
    {
        advance();
        if (m_body.isEmpty())
            return {};
        QByteArray piece;
        if (maxBytes <= 0 || maxBytes >= m_body.size()) {
            piece = std::exchange(m_body, {});
        } else {
            piece = m_body.left(maxBytes);
            m_body.remove(0, maxBytes);
        }
        advance();
        return piece;
    }

private:
    bool hasData() override
    {
        advance();
        return !m_body.isEmpty();
    }

    // Moves bytes from the socket through the reader into the body, as far
    // as the bounds allow, and settles the outcome once it is known.
    void advance()
    {
        if (isFinished() || !m_socket || m_advancing)
            return;
        m_advancing = true;
        try {
            for (;;) {
                if (!headReady()) {
                    if (m_reader.readHead()) {
                        HttpHeaders headers(m_reader.headers().begin(), m_reader.headers().end());
                        setHead(m_reader.status(), std::move(headers));
                        continue;
                    }
                } else if (m_body.size() < kHttpStreamReadBytes) {
                    QByteArray decoded = m_reader.takeBody(kHttpStreamReadBytes - m_body.size());
                    if (!decoded.isEmpty()) {
                        m_body += decoded;
                        wake();
                        continue;
                    }
                    if (m_reader.isComplete()) {
                        finish();
                        abortTransfer(); // one request per connection
                        break;
                    }
                } else {
                    break; // the reader has a piece waiting
                }
                // The reader needs more bytes.
                if (m_socket->bytesAvailable() > 0 && m_reader.bufferedBytes() < kHttpStreamReadBytes) {
                    m_reader.feed(m_socket->read(kHttpStreamReadBytes));
                    continue;
                }
                if (m_closed && m_socket->bytesAvailable() == 0) {
                    m_reader.finishInput(); // throws when the head or the body was cut
                    finish();
                    abortTransfer();
                }
                break;
            }
        } catch (const TransportError& error) {
            m_advancing = false;
            fail(error.kind(), error.message());
            return;
        }
        m_advancing = false;
    }

    void abortTransfer() override
    {
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
            QAbstractSocket* socket = m_socket;
            disconnect(socket, nullptr, this, nullptr);
            socket->abort();
        }
    }

    void releaseTransfer() override
    {
        if (!m_socket)
            return;
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

    QAbstractSocket* m_socket = nullptr;
    Http1ResponseReader m_reader;
    QByteArray m_body; // decoded, waiting for the reader: at most kHttpStreamReadBytes
    bool m_closed = false;
    bool m_advancing = false;
};

std::shared_ptr<TransferDriver> openStreamTransfer(Scheduler& scheduler, HttpTimeouts timeouts,
                                                   const HttpRequest& request,
                                                   const std::optional<CancelToken>& cancel)
{
    auto driver = TransferDriver::create<SocketStreamDriver>(scheduler, timeouts, request.method);
    driver->start(request, cancel, driver);
    return driver;
}

} // namespace HttpDetail
