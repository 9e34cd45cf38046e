/*
 * Starts the backend as a child process, learns its port from the first line it prints and drives
 * it with small HTTP requests over loopback. The public calls build a JSON body or a query and
 * pass it to control(), which frames it for exchange(); script() goes to exchange() directly when
 * it carries a raw body. exchange() opens a new socket each time, so calls share only the process
 * and the port that the constructor has set. A status outside 200 to 299, a timeout or an ended
 * server throws, and verificationCode() alone turns that into an empty result.
 */
#include "DevServer.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>

#include <stdexcept>

namespace {

// [[noreturn]] tells the compiler that nothing runs after a failed check, so callers need no
// return behind it.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(("DevServer: " + message).toStdString());
}

// Bytes that are no JSON, or JSON that is no object, give an empty object. Callers cannot tell
// that from a real {}.
QJsonObject parseObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// How long the harness waits for the server before calling it hung: far
// beyond what a loaded machine needs (an 11 MB script took 10 s at load 50),
// and the wait ends at once when the server process has gone.
constexpr int kPatienceMs = 60000;

// Keeps '&', '=' and '+' in a value from being read as part of the query: "a+b&c" becomes
// "a%2Bb%26c".
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// Delegates rather than using a default argument, since the member defaults of the nested Options
// cannot be used in a default argument until DevServer is complete.
DevServer::DevServer()
    : DevServer(Options{})
{
}

DevServer::DevServer(const Options& options)
    : m_process(std::make_unique<QProcess>())
{
    // Port 0 leaves the choice of a free port to the system, so several servers can run side by
    // side. The port line read below tells which one it was.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--answer-pace-ms"), QString::number(options.answerPaceMs),
                          QStringLiteral("--keepalive-ms"), QString::number(options.keepAliveMs),
                          QStringLiteral("--idle-close-ms"), QString::number(options.idleCloseMs),
                          QStringLiteral("--exit-with-parent")};
    arguments += options.extraArguments;
    // The server's error output goes straight to that of the test process, while its standard
    // output stays readable here for the port line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(QUILLORBIT_DEVSERVER_EXECUTABLE), arguments);
    // When a check in this constructor throws, ~DevServer() does not run. The child is then ended
    // by the destructor of QProcess, which kills a process that is still running.
    if (!m_process->waitForStarted(kPatienceMs))
        fail(QStringLiteral("cannot start %1: %2").arg(QStringLiteral(QUILLORBIT_DEVSERVER_EXECUTABLE), m_process->errorString()));

    // The first line of output is the port.
    QDeadlineTimer deadline(kPatienceMs);
    // Waits for a whole line: of "54321\n" the first read might bring only "54", which would pass
    // for a port.
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running)
            fail(QStringLiteral("no port line from the server"));
        // The wait is at least 1 ms. Zero would make the loop spin, and Qt takes -1 as no time
        // limit.
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    bool ok = false;
    m_port = quint16(m_process->readLine().trimmed().toUInt(&ok));
    // ok is false for an empty line or text. Zero is refused as well, because the server has to
    // print the port it got and not the 0 it was asked for.
    if (!ok || m_port == 0)
        fail(QStringLiteral("bad port line"));
}

DevServer::~DevServer()
{
    // Asks first and kills after three seconds. The kill is needed on Windows above all, where a
    // console program without an event loop does not react to terminate(). The last wait lets the
    // process be gone before its QProcess is destroyed.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

QUrl DevServer::baseUrl() const
{
    return QUrl(baseUrlText());
}

QString DevServer::baseUrlText() const
{
    // The numeric address avoids a name lookup, in which "localhost" could lead to the IPv6
    // loopback first.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QJsonObject DevServer::control(const QString& method, const QString& op, const QJsonObject& body,
                               const QString& query) const
{
    // op goes in as it is and may contain a slash, as in "requests/clear". Values in the query
    // must already be percent-encoded, which encoded() does.
    QByteArray target = "/__devserver/" + op.toUtf8();
    if (!query.isEmpty())
        target += '?' + query.toUtf8();
    // An empty object means no body and no Content-Type, so a caller cannot send a literal {} this
    // way.
    return exchange(method, op, target, body.isEmpty() ? QByteArray() : QByteArrayLiteral("application/json"),
                    body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject DevServer::exchange(const QString& method, const QString& op, const QByteArray& target,
                                const QByteArray& contentType, const QByteArray& payload) const
{
    // One deadline covers the connection and all reads together; a server that sends a few bytes
    // at a time does not extend it.
    const QDeadlineTimer deadline(kPatienceMs);
    const auto remaining = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(remaining()))
        fail(QStringLiteral("cannot reach the control interface: ") + socket.errorString());
    QByteArray request = method.toLatin1() + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!contentType.isEmpty())
        request += "Content-Type: " + contentType + "\r\n";
    // Sent even when it is 0, so the end of the request is clear without closing the socket.
    request += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
    socket.write(request);

    // Read until the whole body of the one answer has arrived (the socket
    // writes the rest of a large request while it waits).
    QByteArray response;
    // Without an event loop state() would keep saying Running after the server has gone.
    // waitForFinished(0) makes QProcess look for the exit without waiting.
    const auto serverEnded = [this] { return m_process->state() != QProcess::Running || m_process->waitForFinished(0); };
    for (;;) {
        // The search starts over after each read, because a piece may end in the middle of the
        // head or of the body.
        const qsizetype headEnd = response.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            // Header names may come in either case, hence the lower-cased copy; its offsets fit
            // the original. The test against headEnd ignores the same words inside the body. An
            // answer without this header does not count as complete and ends in an error once the
            // connection closes or the time is up.
            const qsizetype at = response.toLower().indexOf("content-length:");
            if (at >= 0 && at < headEnd) {
                const qsizetype lineEnd = response.indexOf("\r\n", at);
                // 15 is the length of "content-length:", so "Content-Length: 27" leaves " 27",
                // which is trimmed and read as 27.
                const qint64 length = response.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong();
                // The 4 bytes are the blank line's "\r\n\r\n". With the head ending at 100 and a
                // length of 27, the answer is complete at 131 bytes.
                if (response.size() >= headEnd + 4 + length) {
                    // In "HTTP/1.1 200 OK" the status takes the three characters from index 9.
                    const int status = response.mid(9, 3).toInt();
                    const QByteArray content = response.mid(headEnd + 4, length);
                    if (status < 200 || status > 299)
                        fail(QStringLiteral("control %1 %2 answered %3: %4").arg(method, op).arg(status).arg(QString::fromUtf8(content)));
                    return parseObject(content);
                }
            }
        }
        // Comes after the parsing above, so an answer that has been read completely still counts
        // when the server has ended since.
        if (serverEnded())
            fail(QStringLiteral("control %1 %2: the server has ended").arg(method, op));
        if (deadline.hasExpired())
            fail(QStringLiteral("control %1 %2 timed out").arg(method, op));
        // In short steps, to see a server that ended.
        if (!socket.waitForReadyRead(qMin(remaining(), 1000))
            && socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            // Which end closed it: the server may have ended during the wait.
            const QString why = !serverEnded() ? socket.errorString()
                : m_process->exitStatus() == QProcess::CrashExit
                ? QStringLiteral("the server crashed")
                : QStringLiteral("the server ended with status %1").arg(m_process->exitCode());
            // The byte count separates an answer cut off midway from one that did not start, which
            // shows 0.
            fail(QStringLiteral("control %1 %2: connection closed early (%3; %4 bytes of the answer read)")
                     .arg(method, op, why)
                     .arg(response.size()));
        }
        // After a step that timed out this adds nothing, and the loop goes back to its checks.
        // Bytes left in a socket that has closed are still taken here and parsed in the next
        // round.
        response += socket.readAll();
    }
}

// The recorded body stops at 64 KiB, so a longer JSON body is cut off, does not parse and gives
// {}.
QJsonObject DevServer::RecordedRequest::json() const
{
    return parseObject(body);
}

std::vector<DevServer::RecordedRequest> DevServer::requests(const QString& path) const
{
    // An empty path sends no query, which asks for the requests of all paths.
    const QString query = path.isEmpty() ? QString() : QStringLiteral("path=") + encoded(path);
    const QJsonArray list = control(QStringLiteral("GET"), QStringLiteral("requests"), {}, query).value("requests").toArray();
    std::vector<RecordedRequest> result;
    result.reserve(size_t(list.size()));
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        RecordedRequest r;
        r.seq = o.value("seq").toInteger();
        r.method = o.value("method").toString();
        r.path = o.value("path").toString();
        r.query = o.value("query").toString();
        // The names are stored as the server reports them. header() and hasHeader() lower the name
        // they are asked for, so they rely on lower-case names here.
        const QJsonObject headers = o.value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            r.headers.insert(it.key(), it.value().toString());
        // The body travels as base64 because a JSON string cannot carry arbitrary bytes.
        r.body = QByteArray::fromBase64(o.value("bodyBase64").toString().toLatin1());
        // The recorded body may be shorter than the one received, so the server's own count is
        // preferred and the recorded size is only the fallback.
        r.bodyBytes = o.contains("bodyBytes") ? o.value("bodyBytes").toInteger() : r.body.size();
        result.push_back(std::move(r));
    }
    return result;
}

void DevServer::clearRequests()
{
    control(QStringLiteral("POST"), QStringLiteral("requests/clear"));
}

void DevServer::script(const Script& s)
{
    // These fields are always sent, defaults included. Detail, headers and stream are added below
    // only when they are set.
    QJsonObject body{{"method", s.method}, {"path", s.path}, {"times", s.times}, {"status", s.status},
                     {"delayMs", s.delayMs}, {"hang", s.hang}, {"refuse", s.refuse}};
    if (s.detail && !s.body)
        body.insert("detail", *s.detail);
    QJsonObject headers;
    for (auto it = s.headers.begin(); it != s.headers.end(); ++it)
        headers.insert(it.key(), it.value());
    if (!headers.isEmpty())
        body.insert("headers", headers);
    if (s.stream) {
        body.insert("stream", QJsonObject{{"afterEvents", s.stream->afterEvents},
                                          {"then", s.stream->then},
                                          {"lineEnding", s.stream->lineEnding},
                                          {"splitCrLf", s.stream->splitCrLf},
                                          {"paceMs", s.stream->paceMs}});
    }
    // The test is for a body being set, not for its length: an empty one takes the raw route below
    // and scripts an empty response. scriptStatus() relies on this.
    if (!s.body) {
        control(QStringLiteral("POST"), QStringLiteral("script"), body);
        return;
    }
    // The body raw after the fields: a body of megabytes costs seconds of a
    // loaded machine's time in base64 and JSON on both sides.
    const QString fields = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The fields move into the query as percent-encoded JSON, which leaves the request body free
    // for the raw bytes, unchanged.
    exchange(QStringLiteral("POST"), QStringLiteral("script"),
             "/__devserver/script?fields=" + QUrl::toPercentEncoding(fields), "application/octet-stream", *s.body);
}

// An empty detail is not the same as none: "" answers with {"detail": ""}, while std::nullopt
// answers with no body at all.
void DevServer::scriptStatus(const QString& method, const QString& path, int status,
                             const std::optional<QString>& detail, int times)
{
    // Without a detail the body is empty.
    script({.method = method, .path = path, .times = times, .status = status, .detail = detail,
            .body = detail ? std::nullopt : std::optional<QByteArray>(QByteArray())});
}

// The designated initializers here and in the helpers below must keep the order in which Script
// declares its fields. What is left out keeps its default.
void DevServer::scriptRefuse(const QString& method, const QString& path, int times)
{
    script({.method = method, .path = path, .times = times, .refuse = true});
}

// The request gets no answer and no close, so a test needs a client with a timeout or a cancel of
// its own.
void DevServer::scriptHang(const QString& method, const QString& path, int times)
{
    script({.method = method, .path = path, .times = times, .hang = true});
}

// The status stays 0, so the usual answer follows once the delay is over.
void DevServer::scriptDelay(const QString& method, const QString& path, int delayMs, int times)
{
    script({.method = method, .path = path, .times = times, .delayMs = delayMs});
}

void DevServer::scriptStream(const QString& method, const QString& path, const StreamCut& cut, int times)
{
    script({.method = method, .path = path, .times = times, .stream = cut});
}

void DevServer::clearScripts()
{
    control(QStringLiteral("POST"), QStringLiteral("script/clear"));
}

QJsonObject DevServer::createAccount(const QString& email, const QString& password, const QString& displayName)
{
    QJsonObject body{{"email", email}, {"password", password}};
    // An empty name is left out of the body instead of being sent as an empty string.
    if (!displayName.isEmpty())
        body.insert("displayName", displayName);
    return control(QStringLiteral("POST"), QStringLiteral("accounts"), body).value("account").toObject();
}

DevServer::Session DevServer::signIn(const QString& email, const QString& installId)
{
    const QJsonObject json = control(QStringLiteral("POST"), QStringLiteral("sessions"),
                                     QJsonObject{{"email", email}, {"installID", installId}});
    // The values follow the field order of Session. Both tokens are strings, so swapping them
    // would still compile.
    return Session{json.value("accessToken").toString(), json.value("refreshToken").toString(),
                   json.value("account").toObject(), json};
}

std::optional<DevServer::Code> DevServer::verificationCode(const QString& email, const QString& purpose) const
{
    QString query = QStringLiteral("email=") + encoded(email);
    if (!purpose.isEmpty())
        query += QStringLiteral("&purpose=") + encoded(purpose);
    // Any failed exchange gives nullopt: an error status, but also a timeout or a server that has
    // ended.
    try {
        const QJsonObject o = control(QStringLiteral("GET"), QStringLiteral("codes"), {}, query);
        return Code{o.value("code").toString(), o.value("challengeID").toString(), o.value("purpose").toString()};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Empty reason and session ID are left out of the event. A reply without "delivered" reads as 0.
int DevServer::pushEvent(const QString& email, const QString& type, const QString& reason, const QString& sessionId)
{
    QJsonObject body{{"email", email}, {"type", type}};
    if (!reason.isEmpty())
        body.insert("reason", reason);
    if (!sessionId.isEmpty())
        body.insert("sessionID", sessionId);
    return control(QStringLiteral("POST"), QStringLiteral("events"), body).value("delivered").toInt();
}

int DevServer::pushRawEvent(const QString& email, const QString& eventName, const QString& data)
{
    return control(QStringLiteral("POST"), QStringLiteral("events"),
                   QJsonObject{{"email", email}, {"eventName", eventName}, {"data", data}})
        .value("delivered")
        .toInt();
}

// Base64 under a key of its own, since the JSON string used by pushRawEvent() can hold only valid
// text.
int DevServer::pushRawEventBytes(const QString& email, const QString& eventName, const QByteArray& data)
{
    return control(QStringLiteral("POST"), QStringLiteral("events"),
                   QJsonObject{{"email", email}, {"eventName", eventName},
                               {"dataBase64", QString::fromLatin1(data.toBase64())}})
        .value("delivered")
        .toInt();
}

// Unlike in pushEvent(), the reason is sent even when it is empty. Without a session ID the call
// covers the whole account.
int DevServer::revokeSessions(const QString& email, const QString& reason, const QString& sessionId)
{
    QJsonObject body{{"email", email}, {"reason", reason}};
    if (!sessionId.isEmpty())
        body.insert("sessionID", sessionId);
    return control(QStringLiteral("POST"), QStringLiteral("revoke"), body).value("revoked").toInt();
}

void DevServer::deleteAccount(const QString& email)
{
    control(QStringLiteral("POST"), QStringLiteral("delete-account"), QJsonObject{{"email", email}});
}

// An empty display name is sent too, unlike in createAccount().
void DevServer::updateAccount(const QString& email, const QString& displayName)
{
    control(QStringLiteral("POST"), QStringLiteral("accounts/update"),
            QJsonObject{{"email", email}, {"displayName", displayName}});
}

void DevServer::expireAccessTokens(const QString& email)
{
    control(QStringLiteral("POST"), QStringLiteral("expire-access"), QJsonObject{{"email", email}});
}

// Without an address no query is sent, and the count covers all accounts.
int DevServer::openEventStreams(const QString& email) const
{
    const QString query = email.isEmpty() ? QString() : QStringLiteral("email=") + encoded(email);
    return control(QStringLiteral("GET"), QStringLiteral("streams"), {}, query)
        .value("open")
        .toInt();
}

// This and the two setters below each wrap their value under one key and send it through
// setConfig(). An empty value still makes a body, because the key around it is there.
void DevServer::setAuthPolicy(const QJsonObject& keys)
{
    setConfig(QJsonObject{{"authPolicy", keys}});
}

void DevServer::setUpdatePolicy(const QJsonObject& policy)
{
    setConfig(QJsonObject{{"updatePolicy", policy}});
}

void DevServer::setTrustedInstalls(const QStringList& installIds)
{
    setConfig(QJsonObject{{"trustedInstalls", QJsonArray::fromStringList(installIds)}});
}

// An empty config would go out as a POST without a body, as control() drops empty objects.
void DevServer::setConfig(const QJsonObject& config)
{
    control(QStringLiteral("POST"), QStringLiteral("config"), config);
}

void DevServer::setAnswerPace(int ms)
{
    control(QStringLiteral("POST"), QStringLiteral("settings"), QJsonObject{{"answerPaceMs", ms}});
}

void DevServer::setKeepAlive(int ms)
{
    control(QStringLiteral("POST"), QStringLiteral("settings"), QJsonObject{{"keepAliveMs", ms}});
}

// Both keys go in one request, so no other control call can come between the outcome and its
// delay.
void DevServer::setTurnstileOutcome(const QString& outcome, int delayMs)
{
    control(QStringLiteral("POST"), QStringLiteral("settings"),
            QJsonObject{{"turnstileOutcome", outcome}, {"turnstileDelayMs", delayMs}});
}

// The process and its port stay the same, so a base URL handed out earlier remains valid.
void DevServer::reset()
{
    control(QStringLiteral("POST"), QStringLiteral("reset"));
}
