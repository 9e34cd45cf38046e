#include "core/HttpTransport.h"

#include "LoopbackServer.h"
#include "RecordingAccessManager.h"
#include "TestAwait.h"
#include "VirtualScheduler.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Kind = TransportError::Kind;

class HttpTransportTest : public VirtualTimeTest {
protected:
    HttpTransport transport{scheduler, HttpTimeouts{15s, 20s}, &manager};

    HttpRequest get(const QString& path)
    {
        HttpRequest request;
        request.url = QUrl(server.baseUrl() + path);
        return request;
    }

    template <class T>
    T await(QCoro::Task<T>& task)
    {
        return awaitTask(std::move(task));
    }

    // The kind a task fails with; fails the test when it succeeds.
    template <class T>
    Kind failureOf(QCoro::Task<T>& task)
    {
        try {
            await(task);
        } catch (const TransportError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "the request succeeded";
        return Kind::other;
    }

    RecordingAccessManager manager;
    LoopbackServer server;
};

TEST_F(HttpTransportTest, SendsHeadersAndBodyAndReadsTheWholeAnswer)
{
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) {
        LoopbackServer::respond(socket, 200, "{\"ok\":true}", {"Content-Type: application/json", "X-Echo: 1"});
    });
    HttpRequest request = get("/v1/thing");
    request.method = "POST";
    request.setHeader("Accept", "application/json");
    request.setHeader("content-type", "text/plain");
    request.setHeader("Content-Type", "application/json"); // replaces, never sent twice
    request.body = "{\"a\":1}";
    auto task = transport.send(request);
    const HttpResponse response = await(task);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/v1/thing");
    EXPECT_EQ(seen.header("accept"), "application/json");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.body, "{\"a\":1}");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.isSuccess());
    EXPECT_EQ(response.body, "{\"ok\":true}");
    EXPECT_EQ(response.header("x-echo"), QByteArray("1"));
}

TEST_F(HttpTransportTest, AnErrorStatusIsAnAnswerNotAFailure)
{
    for (int status : {401, 403, 404, 407, 422, 500, 503, 511, 204, 299, 300}) {
        server.setHandler([status](const LoopbackServer::Request&, QTcpSocket* socket) {
            LoopbackServer::respond(socket, status, status == 204 ? QByteArray() : "{\"detail\":\"x\"}",
                                    status == 300 ? QList<QByteArray>{} : QList<QByteArray>{"Content-Type: application/json"});
        });
        auto task = transport.send(get("/status"));
        const HttpResponse response = await(task);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.isSuccess(), status >= 200 && status <= 299) << status;
        if (status != 204) {
            EXPECT_EQ(response.body, "{\"detail\":\"x\"}") << status;
        }
    }
}

// Followed, a redirect would take the request and its Authorization header
// wherever it points.
TEST_F(HttpTransportTest, ARedirectIsAnAnswerNotFollowed)
{
    server.setHandler([](const LoopbackServer::Request& request, QTcpSocket* socket) {
        if (request.path == "/old")
            LoopbackServer::respond(socket, request.method == "POST" ? 307 : 301, "", {"Location: /new"});
        else
            LoopbackServer::respond(socket, 200, "new");
    });
    for (const QByteArray method : {"GET", "POST"}) {
        HttpRequest request = get("/old");
        request.method = method;
        if (method == "POST")
            request.body = "{}";
        request.setHeader("Authorization", "Bearer secret");
        auto task = transport.send(request);
        const HttpResponse response = await(task);
        EXPECT_EQ(response.status, method == "POST" ? 307 : 301) << method.constData();
        EXPECT_FALSE(response.isSuccess());
        EXPECT_EQ(response.header("location"), QByteArray("/new"));
    }
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& seen : server.requests())
        EXPECT_EQ(seen.path, "/old");
}

TEST_F(HttpTransportTest, AReplyWithoutStatusIsNotHttp)
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("data:application/json,%7B%7D"));
    auto task = transport.send(request);
    const HttpResponse response = await(task);
    EXPECT_FALSE(response.isHttp());
    EXPECT_FALSE(response.isSuccess());
}

TEST_F(HttpTransportTest, RefusesUnsafeHeadersBeforeSending)
{
    for (const QByteArray& value : {QByteArray("a\r\nX-Evil: 1"), QByteArray("a\nb"), QByteArray("a\rb"),
                                    QByteArray("a\0b", 3)}) {
        HttpRequest request = get("/x");
        request.setHeader("X-Quillorbit-Install-ID", value);
        auto task = transport.send(request);
        EXPECT_EQ(failureOf(task), Kind::invalidRequest);
    }
    HttpRequest badName = get("/x");
    badName.setHeader("X-Bad:Name", "v");
    auto task = transport.send(badName);
    EXPECT_EQ(failureOf(task), Kind::invalidRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HttpTransportTest, ClassifiesConnectionFailures)
{
    quint16 closedPort;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    HttpRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort));
    auto refusedTask = transport.send(refused);
    EXPECT_EQ(failureOf(refusedTask), Kind::cannotConnect);

    // Chunked body cut off in the middle: the status came, the answer did not.
    server.setHandler([this](const LoopbackServer::Request&, QTcpSocket* socket) {
        manager.whenSent(socket, [socket] {
            LoopbackServer::startChunked(socket, 200);
            LoopbackServer::chunk(socket, "{\"partial\":");
            socket->abort();
        });
    });
    auto lostTask = transport.send(get("/cut"));
    EXPECT_EQ(failureOf(lostTask), Kind::connectionLost);

    HttpRequest unknownScheme;
    unknownScheme.url = QUrl(QStringLiteral("gopher://127.0.0.1/x"));
    auto otherTask = transport.send(unknownScheme);
    EXPECT_EQ(failureOf(otherTask), Kind::other);
}

TEST(HttpTransportClassification, QtErrorsMapToOurKinds)
{
    const std::vector<std::pair<QNetworkReply::NetworkError, Kind>> table = {
        {QNetworkReply::ConnectionRefusedError, Kind::cannotConnect},
        {QNetworkReply::ProxyConnectionRefusedError, Kind::cannotConnect},
        {QNetworkReply::HostNotFoundError, Kind::hostNotFound},
        {QNetworkReply::TimeoutError, Kind::timedOut},
        {QNetworkReply::RemoteHostClosedError, Kind::connectionLost},
        {QNetworkReply::TemporaryNetworkFailureError, Kind::connectionLost},
        {QNetworkReply::NetworkSessionFailedError, Kind::connectionLost},
        {QNetworkReply::SslHandshakeFailedError, Kind::tls},
        {QNetworkReply::OperationCanceledError, Kind::other}, // only our token cancels
        {QNetworkReply::TooManyRedirectsError, Kind::other},
        {QNetworkReply::UnknownNetworkError, Kind::other},
    };
    for (const auto& [error, kind] : table)
        EXPECT_EQ(HttpDetail::classifyNetworkError(int(error)), kind) << int(error);
}

TEST_F(HttpTransportTest, IdleTimeoutFiresOnlyAfterSilence)
{
    QTcpSocket* held = nullptr;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) { held = socket; });
    auto task = transport.send(get("/silent"));
    ASSERT_TRUE(spinUntil([&] { return held != nullptr; }));
    scheduler.advance(14s);
    EXPECT_FALSE(task.isReady());
    scheduler.advance(1s);
    EXPECT_EQ(failureOf(task), Kind::timedOut);
}

TEST_F(HttpTransportTest, StreamActivityResetsTheIdleTimerButNotTheOverallLimit)
{
    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200, {"Content-Type: text/event-stream"});
        LoopbackServer::chunk(socket, "a");
    });
    auto openTask = transport.open(get("/events"));
    std::unique_ptr<HttpStream> stream = await(openTask);
    EXPECT_EQ(stream->status(), 200);
    auto first = stream->read();
    EXPECT_EQ(await(first), QByteArray("a"));

    scheduler.advance(10s);
    LoopbackServer::chunk(held, "b");
    auto second = stream->read();
    EXPECT_EQ(await(second), QByteArray("b"));
    scheduler.advance(9s); // 19 s since the start, 9 s since the last byte
    auto third = stream->read();
    EXPECT_FALSE(third.isReady());
    scheduler.advance(1s); // 20 s: the overall limit
    EXPECT_EQ(failureOf(third), Kind::timedOut);
}

TEST_F(HttpTransportTest, StreamDeliversChunksThenEndsOrFails)
{
    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        manager.whenSent(socket, [&held, socket] {
            held = socket;
            LoopbackServer::startChunked(socket, 200);
        });
    });
    HttpTransport endless(scheduler, HttpTimeouts{60s, 0s}, &manager);
    auto openTask = endless.open(get("/events"));
    auto stream = await(openTask);
    QByteArray received;
    LoopbackServer::chunk(held, "one\n");
    LoopbackServer::chunk(held, "two\n");
    while (received.size() < 8) {
        auto read = stream->read();
        received += await(read).value_or(QByteArray());
    }
    EXPECT_EQ(received, "one\ntwo\n");
    LoopbackServer::endChunks(held);
    auto end = stream->read();
    EXPECT_EQ(await(end), std::nullopt);

    // A cut after some data: the data first, then the failure.
    auto again = endless.open(get("/events"));
    auto cut = await(again);
    LoopbackServer::chunk(held, "data: 1\n");
    ASSERT_TRUE(spinUntil([&] { return held && held->bytesToWrite() == 0; }));
    held->abort();
    QByteArray before;
    try {
        for (;;) {
            auto read = cut->read();
            auto bytes = await(read);
            if (!bytes) {
                ADD_FAILURE() << "clean end after a cut";
                break;
            }
            before += *bytes;
        }
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), Kind::connectionLost);
    }
    EXPECT_EQ(before, "data: 1\n");
}

TEST_F(HttpTransportTest, ErrorBodyOfAStreamIsReadWhole)
{
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) {
        LoopbackServer::respond(socket, 401, "{\"detail\":\"nope\"}\n");
    });
    auto openTask = transport.open(get("/events"));
    auto stream = await(openTask);
    EXPECT_EQ(stream->status(), 401);
    auto all = stream->readAll();
    EXPECT_EQ(await(all), "{\"detail\":\"nope\"}\n");
}

// An endless or oversized answer must not grow the client without bound.
TEST_F(HttpTransportTest, BodyPastItsLimitFailsAsTooLarge)
{
    transport.setMaxBodyBytes(64 * 1024);
    QPointer<QTcpSocket> held;

    // Announced too large: refused on the head, before the body comes.
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n{");
    });
    auto announced = transport.send(get("/huge"));
    EXPECT_EQ(failureOf(announced), Kind::tooLarge);

    // Endless chunked body: fails once more than the limit has arrived.
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200, {"Content-Type: application/json"});
        for (int i = 0; i < 8; ++i)
            LoopbackServer::chunk(socket, QByteArray(32 * 1024, 'x'));
    });
    auto endless = transport.send(get("/endless"));
    try {
        await(endless);
        ADD_FAILURE() << "the request succeeded";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), Kind::tooLarge);
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("65536"))) << error.what();
    }
    EXPECT_TRUE(spinUntil([&] { return held.isNull() || held->state() != QAbstractSocket::ConnectedState; }))
        << "the connection stayed open";

    // At the limit exactly: read whole.
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) {
        LoopbackServer::respond(socket, 200, QByteArray(64 * 1024, 'y'));
    });
    auto atLimit = transport.send(get("/fits"));
    EXPECT_EQ(await(atLimit).body.size(), 64 * 1024);

    // A stream's body read whole has its own limit.
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) {
        LoopbackServer::respond(socket, 500, QByteArray(5000, 'z'));
    });
    auto openTask = transport.open(get("/events"));
    auto stream = await(openTask);
    auto all = stream->readAll(4096);
    EXPECT_EQ(failureOf(all), Kind::tooLarge);
}

// A stream hands its bytes out in bounded pieces, each on a later turn of the
// event loop; a stream nobody reads buffers no more than the limit, however
// fast the server writes (Qt's read-buffer size does not hold it back).
TEST_F(HttpTransportTest, StreamsReadInPiecesAndUnreadBytesAreBounded)
{
    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200);
    });
    auto openTask = transport.open(get("/fast"));
    auto stream = await(openTask);
    LoopbackServer::chunk(held, QByteArray(3 * kHttpStreamReadBytes / 2, 'a'));
    ASSERT_TRUE(spinUntil([&] { return manager.lastReply && manager.lastReply->bytesAvailable() > kHttpStreamReadBytes; }));
    auto first = stream->read();
    EXPECT_FALSE(first.isReady()) << "handed out without a turn of the event loop";
    EXPECT_EQ(await(first).value_or(QByteArray()).size(), kHttpStreamReadBytes);

    HttpTransport bounded(scheduler, HttpTimeouts{15s, 20s}, &manager);
    bounded.setMaxBodyBytes(96 * 1024);
    auto unreadTask = bounded.open(get("/flood"));
    auto unread = await(unreadTask);
    QPointer<QNetworkReply> reply = manager.lastReply.data();
    for (int i = 0; i < 16; ++i)
        LoopbackServer::chunk(held, QByteArray(32 * 1024, 'b'));
    EXPECT_TRUE(spinUntil([&] { return !reply || reply->isFinished(); })) << "the flood is still buffered";
    EXPECT_TRUE(spinUntil([&] { return held.isNull() || held->state() != QAbstractSocket::ConnectedState; }))
        << "the connection stayed open";
    auto read = unread->read();
    EXPECT_EQ(failureOf(read), Kind::tooLarge);
}

// A client that also holds long-lived streams bounds its plain requests by
// `wholeRequest`, however steadily the bytes trickle in.
TEST_F(HttpTransportTest, WholeRequestLimitBoundsTricklingAnswersButNotStreams)
{
    HttpTransport client(scheduler, HttpTimeouts{60s, 0s, 90s}, &manager);
    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200);
    });
    auto trickle = client.send(get("/trickle"));
    ASSERT_TRUE(spinUntil([&] { return !held.isNull() && manager.lastReply; }));
    QPointer<QNetworkReply> reply = manager.lastReply.data();
    for (int i = 1; i <= 2; ++i) {
        scheduler.advance(44s);
        LoopbackServer::chunk(held, "a");
        ASSERT_TRUE(spinUntil([&] { return reply && reply->bytesAvailable() == i; }));
    }
    scheduler.advance(1s); // 89 s, 44 s since the last byte
    EXPECT_FALSE(trickle.isReady());
    scheduler.advance(1s);
    EXPECT_EQ(failureOf(trickle), Kind::timedOut);

    auto openTask = client.open(get("/events"));
    auto stream = await(openTask);
    for (int i = 0; i < 4; ++i) {
        scheduler.advance(50s);
        LoopbackServer::chunk(held, "b");
        auto read = stream->read();
        EXPECT_EQ(await(read), QByteArray("b"));
    }
}

TEST_F(HttpTransportTest, CancellingAbortsTheReplyAndReportsCancellation)
{
    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) { held = socket; });
    CancelToken token;
    auto task = transport.send(get("/slow"), token);
    ASSERT_TRUE(spinUntil([&] { return !held.isNull(); }));
    token.cancel();
    // On the main thread the reply is aborted before cancel() returns.
    ASSERT_TRUE(manager.lastReply);
    EXPECT_TRUE(manager.lastReply->isFinished());
    EXPECT_EQ(failureOf(task), Kind::cancelled);
    EXPECT_TRUE(spinUntil([&] { return held.isNull() || held->state() != QAbstractSocket::ConnectedState; }))
        << "the connection stayed open";

    CancelToken already;
    already.cancel();
    const int connections = server.connectionCount();
    auto refused = transport.send(get("/never"), already);
    EXPECT_EQ(failureOf(refused), Kind::cancelled);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connectionCount(), connections);

    // Mid-stream, from another thread.
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200);
    });
    CancelToken streamToken;
    auto openTask = transport.open(get("/events"), streamToken);
    auto stream = await(openTask);
    auto read = stream->read();
    std::unique_ptr<QThread> thread(QThread::create([streamToken]() mutable { streamToken.cancel(); }));
    thread->start();
    thread->wait();
    EXPECT_EQ(failureOf(read), Kind::cancelled);
}

TEST_F(HttpTransportTest, ATransportMayGoAwayWhileItsRequestRuns)
{
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) { LoopbackServer::respond(socket, 200, "ok"); });
    auto shortLived = std::make_unique<HttpTransport>(scheduler, HttpTimeouts{15s, 20s}, &manager);
    auto task = shortLived->send(get("/x"));
    shortLived.reset();
    EXPECT_EQ(await(task).body, "ok");
}

} // namespace
