/*
 * Runs HttpTransport against servers on the loopback address, with real sockets but timeouts that
 * follow a virtual clock. A test sets the server's handler, starts a request with send for a whole
 * answer or open for a stream, and awaits the task, which yields the answer or throws a
 * TransportError whose kind is checked. Two kinds of waiting must not be mixed up: spinUntil turns
 * the event loop so that bytes can move, and scheduler.advance moves only the timeouts. The
 * timeout tests therefore first spin until the request or its bytes have arrived and then advance
 * the clock. Later tests add servers that flood, cut or drop the connection, and the last one
 * watches a child process exit.
 */
#include "core/HttpTransport.h"

#include "LoopbackServer.h"
#include "RecordingAccessManager.h"
#include "TestAwait.h"
#include "VirtualScheduler.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Kind = TransportError::Kind;

class HttpTransportTest : public VirtualTimeTest {
protected:
    // The first limit is the silence allowed between bytes, the second the length of the whole
    // exchange. The tests below count to exactly 15 s and 20 s, so other values here break them.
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
        // The task is passed on with std::move, so a caller awaits it once and does not touch it
        // afterwards; checks of isReady come before.
        return awaitTask(std::move(task));
    }

    // The kind a task fails with; fails the test when it succeeds.
    template <class T>
    Kind failureOf(QCoro::Task<T>& task)
    {
        // Only a TransportError is turned into a kind. Any other exception leaves the helper and
        // fails the test with its own message.
        try {
            await(task);
        } catch (const TransportError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "the request succeeded";
        return Kind::other;
    }

    // Handed to the transports in place of the shared manager, so a test can look at the reply
    // behind a request, for instance whether it is finished.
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
    // An assertion that stops the test, since the next line takes the first element, which an
    // empty list does not have.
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
    // The server wrote "X-Echo"; the lookup has to ignore case, as header names do in HTTP.
    EXPECT_EQ(response.header("x-echo"), QByteArray("1"));
}

TEST_F(HttpTransportTest, AnErrorStatusIsAnAnswerNotAFailure)
{
    // Qt reports statuses such as 401 or 503 as errors of the reply, so the transport has to tell
    // them from a lost connection; if it did not, the await would throw. 299 and 300 are the two
    // sides of the success range, and 204 is a success without a body.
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
    // The handler would answer a followed redirect at "/new" with 200, so following shows twice:
    // in the status and in the list of requests. The POST gets 307, the redirect that asks for the
    // same method and body again.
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
    // One request for each method; a followed redirect would add a third, with the path "/new".
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& seen : server.requests())
        EXPECT_EQ(seen.path, "/old");
}

TEST_F(HttpTransportTest, AReplyWithoutStatusIsNotHttp)
{
    HttpRequest request;
    // Qt answers a data URL by itself, without a server, so the reply succeeds but carries no HTTP
    // status. That has to come back as a response with isHttp false, not as a failure.
    request.url = QUrl(QStringLiteral("data:application/json,%7B%7D"));
    auto task = transport.send(request);
    const HttpResponse response = await(task);
    EXPECT_FALSE(response.isHttp());
    EXPECT_FALSE(response.isSuccess());
}

TEST_F(HttpTransportTest, RefusesUnsafeHeadersBeforeSending)
{
    // A line break in a value would start a new header line on the wire. The last value needs its
    // explicit length, as a QByteArray made from a plain literal would stop at the null byte and
    // hold just "a".
    for (const QByteArray& value : {QByteArray("a\r\nX-Evil: 1"), QByteArray("a\nb"), QByteArray("a\rb"),
                                    QByteArray("a\0b", 3)}) {
        HttpRequest request = get("/x");
        request.setHeader("X-Quillorbit-Install-ID", value);
        auto task = transport.send(request);
        EXPECT_EQ(failureOf(task), Kind::invalidRequest);
    }
    HttpRequest badName = get("/x");
    // The colon ends a header name, so this one would be read as the name "X-Bad" with a different
    // value.
    badName.setHeader("X-Bad:Name", "v");
    auto task = transport.send(badName);
    EXPECT_EQ(failureOf(task), Kind::invalidRequest);
    // Gives a connection that was started by mistake a turn of the event loop to show up before
    // the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HttpTransportTest, ClassifiesConnectionFailures)
{
    quint16 closedPort;
    {
        // Takes a free port and gives it back at the end of the block, so that nothing listens
        // there and the connection is refused.
        LoopbackServer gone;
        closedPort = gone.port();
    }
    HttpRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort));
    auto refusedTask = transport.send(refused);
    EXPECT_EQ(failureOf(refusedTask), Kind::cannotConnect);
    auto refusedStream = transport.open(refused);
    EXPECT_EQ(failureOf(refusedStream), Kind::cannotConnect);

    // Chunked body cut off in the middle: the status came, the answer did not.
    server.setHandler([this](const LoopbackServer::Request&, QTcpSocket* socket) {
        manager.whenSent(socket, [socket] {
            LoopbackServer::startChunked(socket, 200);
            LoopbackServer::chunk(socket, "{\"partial\":");
            socket->abort();
        });
    });
    auto lostTask = transport.send(get("/cut"));
    EXPECT_EQ(failureOf(lostTask), Kind::closedByServer);

    HttpRequest unknownScheme;
    // Qt's access manager has no support for this scheme, so the request fails without a
    // connection. send and open must report it alike.
    unknownScheme.url = QUrl(QStringLiteral("gopher://127.0.0.1/x"));
    auto otherTask = transport.send(unknownScheme);
    EXPECT_EQ(failureOf(otherTask), Kind::other);
    auto otherStream = transport.open(unknownScheme);
    EXPECT_EQ(failureOf(otherStream), Kind::other);
}

TEST(HttpTransportClassification, QtErrorsMapToOurKinds)
{
    // Several Qt errors share one of our kinds, and those without a kind of their own fall to
    // Kind::other. ContentReSendError counts as closedByServer because Qt raises it when a request
    // would have to go out again, which is what a connection closed before the answer leads to.
    const std::vector<std::pair<QNetworkReply::NetworkError, Kind>> table = {
        {QNetworkReply::ConnectionRefusedError, Kind::cannotConnect},
        {QNetworkReply::ProxyConnectionRefusedError, Kind::cannotConnect},
        {QNetworkReply::HostNotFoundError, Kind::hostNotFound},
        {QNetworkReply::TimeoutError, Kind::timedOut},
        {QNetworkReply::RemoteHostClosedError, Kind::closedByServer},
        {QNetworkReply::TemporaryNetworkFailureError, Kind::connectionLost},
        {QNetworkReply::NetworkSessionFailedError, Kind::connectionLost},
        {QNetworkReply::ContentReSendError, Kind::closedByServer},
        {QNetworkReply::SslHandshakeFailedError, Kind::tls},
        {QNetworkReply::OperationCanceledError, Kind::other}, // only our token cancels
        {QNetworkReply::TooManyRedirectsError, Kind::other},
        {QNetworkReply::UnknownNetworkError, Kind::other},
    };
    for (const auto& [error, kind] : table)
        EXPECT_EQ(HttpDetail::classifyNetworkError(int(error)), kind) << int(error);
    // Socket errors need a function of their own because Qt numbers the two enumerations
    // differently: 1 is a refused connection for a reply but a closed one for a socket.
    const std::vector<std::pair<QAbstractSocket::SocketError, Kind>> sockets = {
        {QAbstractSocket::ConnectionRefusedError, Kind::cannotConnect},
        {QAbstractSocket::HostNotFoundError, Kind::hostNotFound},
        {QAbstractSocket::SocketTimeoutError, Kind::timedOut},
        {QAbstractSocket::RemoteHostClosedError, Kind::closedByServer},
        {QAbstractSocket::NetworkError, Kind::connectionLost},
        {QAbstractSocket::SslHandshakeFailedError, Kind::tls},
        {QAbstractSocket::UnknownSocketError, Kind::other},
    };
    for (const auto& [error, kind] : sockets)
        EXPECT_EQ(HttpDetail::classifySocketError(int(error)), kind) << int(error);
}

TEST_F(HttpTransportTest, IdleTimeoutFiresOnlyAfterSilence)
{
    QTcpSocket* held = nullptr;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) { held = socket; });
    auto task = transport.send(get("/silent"));
    // The request must have reached the server before the clock moves; from then on the silence
    // comes from the server.
    ASSERT_TRUE(spinUntil([&] { return held != nullptr; }));
    // 14 s is one short of the idle limit and the next second reaches it. The overall limit of 20
    // s is still 5 s away, so it cannot be the one that fires.
    scheduler.advance(14s);
    EXPECT_FALSE(task.isReady());
    scheduler.advance(1s);
    EXPECT_EQ(failureOf(task), Kind::timedOut);
}

TEST_F(HttpTransportTest, StreamActivityResetsTheIdleTimerButNotTheOverallLimit)
{
    // A QPointer turns null when the server side deletes its socket, where a plain pointer would
    // dangle.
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
    // This byte arrives at 10 s and restarts the idle count, which would now run until 25 s. A
    // failure at 20 s can therefore only come from the overall limit.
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
        held = socket;
        LoopbackServer::startChunked(socket, 200);
    });
    // An overall limit of 0 s switches that limit off; only the 60 s of silence would end this
    // stream.
    HttpTransport endless(scheduler, HttpTimeouts{60s, 0s}, &manager);
    auto openTask = endless.open(get("/events"));
    auto stream = await(openTask);
    QByteArray received;
    LoopbackServer::chunk(held, "one\n");
    LoopbackServer::chunk(held, "two\n");
    // The two chunks may arrive in one read or in two, so the loop counts bytes, 4 and 4, and not
    // reads.
    while (received.size() < 8) {
        auto read = stream->read();
        received += await(read).value_or(QByteArray());
    }
    EXPECT_EQ(received, "one\ntwo\n");
    LoopbackServer::endChunks(held);
    auto end = stream->read();
    // An empty optional is the clean end of a stream. It is distinct from a failure, which throws.
    EXPECT_EQ(await(end), std::nullopt);

    // A cut after some data: the data first, then the failure.
    auto again = endless.open(get("/events"));
    auto cut = await(again);
    LoopbackServer::chunk(held, "data: 1\n");
    // abort throws away what the socket has not written yet, so the data has to be out before the
    // cut; otherwise the loop below would have nothing to receive.
    ASSERT_TRUE(spinUntil([&] { return held && held->bytesToWrite() == 0; }));
    held->abort();
    QByteArray before;
    try {
        // Leaves by the exception in the expected case. The bytes read before it are kept outside
        // the try block and compared afterwards.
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
        EXPECT_EQ(error.kind(), Kind::closedByServer);
    }
    EXPECT_EQ(before, "data: 1\n");
}

TEST_F(HttpTransportTest, ErrorBodyOfAStreamIsReadWhole)
{
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) {
        LoopbackServer::respond(socket, 401, "{\"detail\":\"nope\"}\n");
    });
    // open succeeds with a 401 as well: the caller looks at the status and may then fetch the
    // explanation with readAll.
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
        // Announces 1 GiB but sends a single byte, so only the announced length can cause the
        // refusal.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n{");
    });
    auto announced = transport.send(get("/huge"));
    EXPECT_EQ(failureOf(announced), Kind::tooLarge);

    // Endless chunked body: fails once more than the limit has arrived.
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200, {"Content-Type: application/json"});
        // 8 chunks of 32 KiB are 256 KiB, four times the limit, and no last chunk follows, so the
        // answer cannot end cleanly either.
        for (int i = 0; i < 8; ++i)
            LoopbackServer::chunk(socket, QByteArray(32 * 1024, 'x'));
    });
    auto endless = transport.send(get("/endless"));
    // Caught here and not through failureOf because the message is checked too: it has to name the
    // limit, 64 * 1024 = 65536.
    try {
        await(endless);
        ADD_FAILURE() << "the request succeeded";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), Kind::tooLarge);
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("65536"))) << error.what();
    }
    // Failing the task is not enough: the connection has to go as well, or the server could go on
    // sending to a client that no longer wants the answer.
    EXPECT_TRUE(spinUntil([&] { return held.isNull() || held->state() != QAbstractSocket::ConnectedState; }))
        << "the connection stayed open";

    // At the limit exactly: read whole.
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) {
        // The limit itself is still allowed: 65536 bytes pass, and only more than that fails.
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
    // The 5000 bytes are far below the transport's 64 KiB but above the 4096 given here, so the
    // argument must be the limit that applies.
    auto all = stream->readAll(4096);
    EXPECT_EQ(failureOf(all), Kind::tooLarge);
}

// A stream hands its bytes out in bounded pieces, each on a later turn of the
// event loop.
TEST_F(HttpTransportTest, StreamsHandOutBoundedPiecesOnLaterTurns)
{
    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200);
    });
    auto openTask = transport.open(get("/fast"));
    auto stream = await(openTask);
    // One and a half times the read bound: the first read has to stop at the full bound and the
    // second gets the remaining half.
    LoopbackServer::chunk(held, QByteArray(3 * kHttpStreamReadBytes / 2, 'a'));
    ASSERT_TRUE(spinUntil([&] { return held->bytesToWrite() == 0; }));
    // The condition is never true, so this just turns the event loop for 50 ms and lets the bytes
    // reach the client before the first read.
    spinUntil([] { return false; }, 50);
    auto first = stream->read();
    // Even with data waiting, a read may not finish at once: a caller that reads in a loop would
    // otherwise keep timers and other sockets from getting their turn.
    EXPECT_FALSE(first.isReady()) << "handed out without a turn of the event loop";
    EXPECT_EQ(await(first).value_or(QByteArray()).size(), kHttpStreamReadBytes);
    auto second = stream->read();
    EXPECT_EQ(await(second).value_or(QByteArray()).size(), kHttpStreamReadBytes / 2);
}

// Writes an endless chunked body as fast as the client takes it in, counting
// what the kernel accepted: what the client's process holds, at most.
struct Flood {
    qint64 written = 0;
    void start(QTcpSocket* socket, int status = 200)
    {
        LoopbackServer::startChunked(socket, status);
        const QByteArray piece(64 * 1024, '\n');
        // One complete chunk, made once and written again and again. 65536 is "10000" in
        // hexadecimal, so each is 65545 bytes on the wire.
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, chunk](qint64 bytes) {
            written += bytes;
            // Refills only while less than 64 KiB waits in the server's own socket. Without this
            // test the backlog would grow on the server's side and the flood would not follow the
            // client's pace.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024)
                socket->write(chunk);
        });
        socket->write(chunk);
    }
    // Spins until nothing more gets out for a while: the client holds back.
    bool stalls()
    {
        // Starts at a value the count cannot have, so at least two rounds are needed. Two equal
        // readings 100 ms apart count as a stall; after 200 rounds, about 20 s, the flood is taken
        // as not held back.
        qint64 last = -1;
        for (int i = 0; i < 200; ++i) {
            spinUntil([] { return false; }, 100);
            if (written == last)
                return true;
            last = written;
        }
        return false;
    }
};

// A server that sends faster than its reader reads is held back by the
// connection: the bytes waiting in the process stay bounded however long it
// goes on, and nothing of the stream is lost or refused.
TEST_F(HttpTransportTest, AServerFasterThanItsReaderIsHeldBack)
{
    Flood flood;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) { flood.start(socket); });
    // The test does not advance the virtual clock, so the idle limit cannot fire however long the
    // real spinning takes.
    HttpTransport endless(scheduler, HttpTimeouts{60s, 0s}, &manager);
    auto openTask = endless.open(get("/flood"));
    auto stream = await(openTask);
    ASSERT_TRUE(flood.stalls()) << flood.written << " bytes went out";
    // The kernel's buffers of both ends and the socket's own bound.
    EXPECT_LT(flood.written, 24 * 1024 * 1024);
    const qint64 heldBack = flood.written;
    qint64 read = 0;
    // Reads twice what had gone out at the stall and 8 MiB more. That is more than could have been
    // waiting anywhere, so the loop can end only if the server resumed sending.
    while (read < 2 * heldBack + 8 * 1024 * 1024) {
        auto piece = stream->read();
        read += await(piece).value_or(QByteArray()).size();
    }
    EXPECT_GT(flood.written, heldBack) << "reading did not let the server go on";
    ASSERT_TRUE(flood.stalls());
    // What was written but not yet read is what waits along the way. The same bound has to hold
    // after a long run as at the first stall.
    EXPECT_LT(flood.written - read, 24 * 1024 * 1024);
}

// A stream's head is bounded in bytes and in time: line breaks without end
// where the head should be fail the stream (they took all memory once), and a
// head that trickles fails at its limit. Once the head is whole, the stream
// may stay open past that limit.
TEST_F(HttpTransportTest, AStreamHeadIsBoundedInBytesAndTime)
{
    qint64 written = 0;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        // The replacement doubles the 64 KiB to 128 KiB and the cut brings them back to 64 KiB, an
        // even count, so the block ends on a whole "\r\n" and can be repeated.
        const QByteArray breaks = QByteArray(64 * 1024, '\n').replace("\n", "\r\n").left(64 * 1024);
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [&written, socket, breaks](qint64 bytes) {
            written += bytes;
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024)
                socket->write(breaks);
        });
        socket->write(breaks);
    });
    HttpTransport endless(scheduler, HttpTimeouts{60s, 0s}, &manager);
    auto breaks = endless.open(get("/events"));
    // Waits for the failure first, with a longer patience, so that a client that keeps taking the
    // bytes in fails here with their count in the message.
    ASSERT_TRUE(spinUntil([&] { return breaks.isReady(); }, 20000)) << written << " bytes of line breaks taken in";
    EXPECT_EQ(failureOf(breaks), Kind::other);

    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        // The blank line that would end the head is left out, so the head stays incomplete while
        // the connection is open.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n");
    });
    // The first three limits are 0 and so switched off; the fourth bounds the time a stream's head
    // may take. The failure at 60 s below can come from nothing else.
    HttpTransport client(scheduler, HttpTimeouts{0s, 0s, 0s, 60s}, &manager);
    auto trickle = client.open(get("/events"));
    ASSERT_TRUE(spinUntil([&] { return !held.isNull() && held->bytesToWrite() == 0; }));
    scheduler.advance(59s);
    EXPECT_FALSE(trickle.isReady());
    scheduler.advance(1s);
    EXPECT_EQ(failureOf(trickle), Kind::timedOut);

    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200);
    });
    auto openTask = client.open(get("/events"));
    auto stream = await(openTask);
    // Twice the head limit goes by after the head has arrived. The read that follows still works,
    // so that limit must have ended with the head.
    scheduler.advance(120s);
    LoopbackServer::chunk(held, "b");
    auto read = stream->read();
    EXPECT_EQ(await(read), QByteArray("b"));
}

// The same for a body read whole: Qt holds no more than its read buffer of
// it before the transport has taken it, so the body limit bounds the memory.
TEST_F(HttpTransportTest, AnEndlessWholeAnswerStopsAtItsLimit)
{
    Flood flood;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) { flood.start(socket); });
    // The flood has no last chunk, so the task can end only by passing these 4 MiB. The check
    // below allows 24 MiB on top, the same allowance for bytes on their way as in the stream test.
    transport.setMaxBodyBytes(4 * 1024 * 1024);
    auto task = transport.send(get("/flood"));
    EXPECT_EQ(failureOf(task), Kind::tooLarge);
    EXPECT_LT(flood.written, 4 * 1024 * 1024 + 24 * 1024 * 1024);
}

// A server on a thread of its own that answers every request with the same
// bytes and then closes: the whole answer and the close reach the client at
// once, as from a server that writes and goes away.
class CuttingServer : public QThread {
public:
    CuttingServer(QByteArray wire, bool reset)
        : m_wire(std::move(wire))
        , m_reset(reset)
    {
        start();
        // Waits until run has a listening port. Without it baseUrl could read m_port before the
        // thread has set it.
        m_ready.acquire();
    }
    ~CuttingServer() override
    {
        // The thread uses the members, so it has to be over before they are destroyed. The loop in
        // run looks at the request between connections.
        requestInterruption();
        wait();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

protected:
    void run() override
    {
        // Created inside run so that the listener belongs to this thread. The blocking waitFor
        // calls then do the work, and no event loop is needed.
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        m_port = listener.serverPort();
        m_ready.release();
        while (!isInterruptionRequested()) {
            // Returns after 50 ms without a client, so that a request to stop is noticed soon.
            if (!listener.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(listener.nextPendingConnection());
            QByteArray request;
            // Reads up to the blank line that ends the request's head. That suffices for the
            // requests sent here, which have no body.
            while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(kTestPatienceMs))
                request += socket->readAll();
            socket->write(m_wire);
            socket->waitForBytesWritten(kTestPatienceMs);
            // abort drops the connection at once, while disconnectFromHost closes it only after
            // pending data is written. These are the two ways a server can go that the test below
            // compares.
            if (m_reset)
                socket->abort();
            else
                socket->disconnectFromHost();
        }
    }

private:
    // Set before the thread starts and only read by it afterwards, so it needs no lock. m_port
    // goes the other way and is covered by the semaphore.
    QByteArray m_wire;
    bool m_reset;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

// Cut off in the middle of the body, whatever the framing and however the
// server goes: the bytes that came, then a failure, never a clean end.
TEST_F(HttpTransportTest, ACutBodyIsNeverTakenForAWholeOne)
{
    struct Cut {
        const char* name;
        QByteArray wire;
        QByteArray body;
        bool reset;
    };
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    // `body` is the wire without its framing. In the first row both chunks are complete and only
    // the last chunk is absent; in the third, "10" announces 16 bytes and 8 come; in the fourth,
    // 100 are announced and 8 come.
    const std::vector<Cut> cuts = {
        {"chunked, closed", chunked + "8\r\ndata: 1\n\r\n8\r\ndata: 2\n\r\n", "data: 1\ndata: 2\n", false},
        {"chunked, reset", chunked + "8\r\ndata: 1\n\r\n", "data: 1\n", true},
        {"inside a chunk", chunked + "10\r\ndata: 1\n", "data: 1\n", false},
        {"short length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ndata: 1\n", "data: 1\n", false},
    };
    for (const Cut& cut : cuts) {
        CuttingServer cutting(cut.wire, cut.reset);
        // Whether the data and the close are noticed together or apart depends on timing, so each
        // cut is repeated 20 times.
        for (int round = 0; round < 20; ++round) {
            HttpRequest request;
            request.url = QUrl(cutting.baseUrl() + QStringLiteral("/answer"));
            QByteArray body;
            std::optional<Kind> failure;
            try {
                auto openTask = transport.open(request);
                auto stream = await(openTask);
                // The lambda keeps the read task in a variable while it is awaited. The loop stops
                // by itself on a clean end, which leaves `failure` empty and so fails the check
                // below.
                while (auto bytes = [&] { auto piece = stream->read(); return await(piece); }())
                    body += *bytes;
            } catch (const TransportError& error) {
                failure = error.kind();
            }
            // Passes only when nothing at all came. A reset that let some bytes through is still
            // compared with the full expected body.
            if (cut.reset && body.isEmpty() && failure == Kind::closedByServer)
                continue; // the reset overtook the bytes: nothing came, and it failed
            EXPECT_EQ(failure, Kind::closedByServer) << cut.name << ", round " << round;
            EXPECT_EQ(body, cut.body) << cut.name << ", round " << round;
        }
    }
    // A whole answer read whole is as short as the server cut it.
    CuttingServer cutting("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"partial\":",
                          false);
    for (int round = 0; round < 20; ++round) {
        HttpRequest request;
        request.url = QUrl(cutting.baseUrl() + QStringLiteral("/whole"));
        auto task = transport.send(request);
        // send has no way to hand over part of a body, so the 11 bytes that came out of 100 must
        // turn into a failure and not into a short response.
        EXPECT_EQ(failureOf(task), Kind::closedByServer) << "round " << round;
    }
}

// A request whose connection closes before its answer fails; the transport
// never sends it again by itself, whether it is read whole or streamed.
TEST_F(HttpTransportTest, ARequestIsNeverSentTwice)
{
    // Closes without a byte of an answer. Qt's access manager may repeat a request by itself in
    // such a case, and a repeated POST could take effect twice.
    server.setHandler([](const LoopbackServer::Request&, QTcpSocket* socket) { socket->disconnectFromHost(); });
    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        HttpRequest post = get("/v1/llm/prepare");
        post.method = "POST";
        post.setHeader("Content-Type", "application/json");
        post.body = "{\"mode\":\"pre\"}";
        auto whole = transport.send(post);
        EXPECT_EQ(failureOf(whole), Kind::closedByServer) << "round " << round;
        // The same request as a stream, because open has to keep the rule just as send does.
        auto streamed = transport.open(post);
        EXPECT_EQ(failureOf(streamed), Kind::closedByServer) << "round " << round;
    }
    // A POST without a body is a case of its own: with no data to read a second time, nothing
    // would stand in the way of a repeat.
    HttpRequest bodiless = get("/v1/auth/logout");
    bodiless.method = "POST";
    auto logout = transport.send(bodiless);
    EXPECT_EQ(failureOf(logout), Kind::closedByServer);
    // Leaves 100 ms for a late repeat to arrive, since the failure alone does not show whether the
    // request went out again.
    spinUntil([] { return false; }, 100);
    // 40 rounds with two requests each and the one without a body make 81; a single repeat would
    // raise the count.
    EXPECT_EQ(server.requests().size(), size_t(2 * rounds + 1));
    for (const auto& seen : server.requests())
        EXPECT_EQ(seen.method, "POST");
}

// A client that also holds long-lived streams bounds its plain requests by
// `wholeRequest`, however steadily the bytes trickle in.
TEST_F(HttpTransportTest, WholeRequestLimitBoundsTricklingAnswersButNotStreams)
{
    // 60 s of silence allowed, no overall limit, and 90 s for a request read whole.
    HttpTransport client(scheduler, HttpTimeouts{60s, 0s, 90s}, &manager);
    QPointer<QTcpSocket> held;
    server.setHandler([&](const LoopbackServer::Request&, QTcpSocket* socket) {
        held = socket;
        LoopbackServer::startChunked(socket, 200);
    });
    auto trickle = client.send(get("/trickle"));
    ASSERT_TRUE(spinUntil([&] { return !held.isNull() && manager.lastReply; }));
    for (int i = 1; i <= 2; ++i) {
        scheduler.advance(44s);
        LoopbackServer::chunk(held, "a");
        // The byte must have reached the client before the clock moves again, or the idle count
        // would not have restarted and the 60 s of silence could fire first.
        ASSERT_TRUE(spinUntil([&] { return manager.lastBodyBytesArrived == i; }));
    }
    scheduler.advance(1s); // 89 s, 44 s since the last byte
    EXPECT_FALSE(trickle.isReady());
    // 44 + 44 + 1 + 1 = 90 s. The last byte came at 88 s, so the idle limit is far off and only
    // the whole request limit can end this.
    scheduler.advance(1s);
    EXPECT_EQ(failureOf(trickle), Kind::timedOut);

    auto openTask = client.open(get("/events"));
    auto stream = await(openTask);
    // Four steps of 50 s make 200 s, well past the 90 s for whole requests, while each step stays
    // under the 60 s of silence. The stream must outlive them all.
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
    // Checked before the event loop turns again, so the abort cannot have been put off to a later
    // turn.
    EXPECT_TRUE(manager.lastReply->isFinished());
    EXPECT_EQ(failureOf(task), Kind::cancelled);
    EXPECT_TRUE(spinUntil([&] { return held.isNull() || held->state() != QAbstractSocket::ConnectedState; }))
        << "the connection stayed open";

    CancelToken already;
    already.cancel();
    // The first request has already connected, so the count is compared with its value at this
    // point and not with 0.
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
    // The server has sent only the head, so this read is still waiting when the cancellation
    // comes.
    auto read = stream->read();
    // The thread works on a copy of the token, and cancelling the copy has to reach the stream
    // opened with the original. The wait below makes sure cancel has returned before the failure
    // is collected.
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
    // The transport is gone before the answer can be taken in, so the running request may not
    // reach back into it. The manager belongs to the fixture and stays.
    shortLived.reset();
    EXPECT_EQ(await(task).body, "ok");
}

} // namespace

// A program that ends with a connection open: the shared manager's network
// thread has ended before the application object stops delivering events
// (an event it delivered as the object went crashed the program on its way out).
TEST(HttpTransportExit, TheNetworkThreadEndsBeforeTheApplicationObject)
{
    QProcess child;
    // Only the child's error output is passed through to the test's own. Its standard output stays
    // captured for the comparison at the end.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(QUILLORBIT_HTTP_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForStarted(kTestPatienceMs));
    ASSERT_TRUE(child.waitForFinished(kTestPatienceMs));
    // A crash on the way out shows here, as the exit code means nothing after one. The child
    // returns 1 when the network thread outlived the application object and 2 when it got no
    // answer or found no such thread, so a run that tested nothing does not pass.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAllStandardOutput().toStdString(), "ended\n");
}
