/*
 * Follows the app's event stream through RemoteAppService::streamEvents and checks which events
 * reach the handler, in what order, and how the call ends: a normal return when the server
 * finishes the body, an exception after a cut, silence, a bad event, a refusal or a cancel. The
 * first fixture uses DevServer, whose scripts decide where a stream breaks, and collects the
 * events in a vector. The second writes the chunks itself from a loopback server, for cases that
 * hang on exact bytes or timing. In both, a stream has to be open before events are sent, so the
 * tests wait for that first.
 */
#include "BackendFixture.h"
#include "RecordingAccessManager.h"

#include "backend/EventStream.h"
#include "backend/RequestFrame.h"
#include "backend/RemoteAppService.h"

#include <QJsonObject>
#include <QPointer>

#include <sys/resource.h>

namespace {

using Kind = AuthenticationError::Kind;

// The highest resident size the process has reached so far, in bytes; Linux gives ru_maxrss in
// kilobytes, hence the factor. It never falls, so the difference of two readings shows only growth
// beyond the earlier peak: going from 100 MB up to 130 and back to 90 reads as 30.
qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

class EventStreamClientTest : public BackendTest {
protected:
    // Built the way the view model does: on its one store, by reference.
    RemoteAppService service() { return RemoteAppService(configuration(), *store, scheduler); }

    // Starts following the stream; events land in `events`.
    QCoro::Task<> follow(std::optional<CancelToken> cancel = std::nullopt)
    {
        // The service is a temporary that is gone when this statement ends, so the stream has to
        // run on without it. The handler writes to `events` through `this`, so a test must see the
        // task finished before the fixture goes.
        return service().streamEvents(
            [this](RemoteAppEventEnvelope envelope) -> QCoro::Task<> {
                events.push_back(std::move(envelope));
                // Makes the lambda a coroutine although it waits for nothing; without it there
                // would be no Task to return.
                co_return;
            },
            cancel);
    }

    // Waits for exactly one open stream of this account. A stream left over from an earlier call
    // would satisfy this too soon, so it has to be closed first.
    bool streamOpen() { return spinUntil([&] { return server().openEventStreams(email()) == 1; }); }
    // True as soon as `count` events are in; it does not show that no more will follow.
    bool received(size_t count) { return spinUntil([&] { return events.size() >= count; }); }

    // Has to be called before follow(), since the script has to be in place when the stream is
    // requested.
    void scriptCut(const DevServer::StreamCut& cut)
    {
        server().scriptStream(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), cut);
    }

    std::vector<RemoteAppEventEnvelope> events;
};

TEST_F(EventStreamClientTest, DeliversEventsInOrderAndReturnsWhenTheBackendEnds)
{
    const AuthSession session = signedIn();
    auto task = follow();
    ASSERT_TRUE(streamOpen());
    const auto sent = server().requests(QStringLiteral("/v1/app/events"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Accept"), QStringLiteral("text/event-stream"));
    EXPECT_EQ(sent[0].header("Authorization"), QStringLiteral("Bearer ") + session.accessToken);

    server().pushEvent(email(), QStringLiteral("account_status_updated"));
    // Blank type: the event name stands in. Two data lines are joined with a line feed.
    server().pushRawEvent(email(), QStringLiteral("session_revoked"), QStringLiteral("{\"type\":\"\",\n\"reason\":\"password_reset\"}"));
    // Event name and type differ here: the type in the data wins unless it is blank.
    server().pushRawEvent(email(), QStringLiteral("ignored_name"), QStringLiteral("{\"type\":\" account_deleted \"}"));
    ASSERT_TRUE(received(3));
    EXPECT_EQ(events[0].type, QStringLiteral("account_status_updated"));
    EXPECT_EQ(events[1].type, QStringLiteral("session_revoked"));
    EXPECT_EQ(events[1].reason, QStringLiteral("password_reset"));
    EXPECT_EQ(events[2].type, QStringLiteral(" account_deleted ")); // a non-blank type is not trimmed

    // Revocation sends its event, then ends the stream: a normal return.
    server().revokeSessions(email(), QStringLiteral("admin_revoked"));
    awaitTask(std::move(task));
    // No further wait is needed: the last event has been handled by the time the task returns.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].type, QStringLiteral("session_revoked"));
    EXPECT_EQ(events[3].reason, QStringLiteral("admin_revoked"));
}

TEST_F(EventStreamClientTest, LineEndingsOfEveryKind)
{
    for (const char* ending : {"crlf", "cr"}) {
        for (bool split : {false, true}) {
            // A lone CR has no second byte to split off, so three of the four pairs run: CR LF
            // whole, CR LF split, and CR.
            if (split && QLatin1String(ending) == QLatin1String("cr"))
                continue;
            events.clear();
            signedIn();
            DevServer::StreamCut cut;
            cut.afterEvents = 2;
            cut.then = QStringLiteral("end");
            cut.lineEnding = QString::fromLatin1(ending);
            // When the pair is split over two reads, the LF that opens the second must not count
            // as another, blank line, since a blank line ends an event.
            cut.splitCrLf = split;
            scriptCut(cut);
            auto task = follow();
            ASSERT_TRUE(streamOpen());
            server().pushEvent(email(), QStringLiteral("a"));
            server().pushEvent(email(), QStringLiteral("b"));
            awaitTask(std::move(task));
            ASSERT_EQ(events.size(), 2u) << ending << split;
            EXPECT_EQ(events[1].type, QStringLiteral("b"));
        }
    }
}

TEST_F(EventStreamClientTest, ACutStreamFailsAndDropsTheEventInProgress)
{
    signedIn();
    DevServer::StreamCut cut;
    cut.afterEvents = 1;
    // The first event passes whole and the second breaks off inside a line; what was read of it is
    // dropped, not handed over half done.
    cut.then = QStringLiteral("midline");
    scriptCut(cut);
    auto task = follow();
    ASSERT_TRUE(streamOpen());
    server().pushEvent(email(), QStringLiteral("first"));
    server().pushEvent(email(), QStringLiteral("second"));
    auto error = failure<TransportError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::closedByServer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, QStringLiteral("first"));
}

// A server that goes away right after an event, with nothing in the body
// to say so: the stream failed, it did not end.
TEST_F(EventStreamClientTest, AServerThatClosesMidBodyFailsTheStream)
{
    // Whether the client sees the close together with the event or after it depends on timing, so
    // one round would prove little.
    for (int round = 0; round < 10; ++round) {
        events.clear();
        signedIn();
        DevServer::StreamCut cut;
        cut.afterEvents = 1;
        cut.then = QStringLiteral("close");
        scriptCut(cut);
        auto task = follow();
        ASSERT_TRUE(streamOpen());
        server().pushEvent(email(), QStringLiteral("account_status_updated"));
        auto error = failure<TransportError>(std::move(task));
        ASSERT_TRUE(error) << "round " << round;
        EXPECT_EQ(error->kind(), TransportError::Kind::closedByServer) << "round " << round;
        // The failure must not overtake an event that arrived before it.
        EXPECT_EQ(events.size(), 1u) << "round " << round;
    }
}

// An endless stream of events that carry nothing: the client keeps reading
// them for as long as they come, and its memory stays where it was.
TEST_F(EventStreamClientTest, AnEndlessFloodOfEmptyEventsKeepsMemoryBounded)
{
    signedIn();
    DevServer::StreamCut flood;
    flood.afterEvents = 0;
    flood.then = QStringLiteral("flood");
    scriptCut(flood);
    // The flood has no end of its own, so cancelling is the way out. The handler refers to the
    // local `handled`, so the task also has to be awaited before this test returns.
    CancelToken token;
    qint64 handled = 0;
    auto task = service().streamEvents(
        [&handled](RemoteAppEventEnvelope) -> QCoro::Task<> {
            ++handled;
            co_return;
        },
        token);
    // More than a thousand events go by before the first reading, so the one-off cost of opening
    // the stream does not count as growth.
    ASSERT_TRUE(spinUntil([&] { return handled > 1000; }, 10000)) << "the flood never arrived";
    const qint64 peakBefore = peakResidentBytes();
#if defined(__SANITIZE_ADDRESS__)
    // Memory is not measured here (see below), and the sanitizer reads about
    // ten times slower: a long flood still, in the time a test may take.
    constexpr qint64 events = 50000;
#else
    // Half a million events, about 12 MB of stream.
    constexpr qint64 events = 500000;
#endif
    // A busy machine may make the flood slow, never stop it: only a client
    // that stops handling events fails.
    for (qint64 seen = handled; handled <= events; seen = handled)
        ASSERT_TRUE(spinUntil([&] { return handled > seen; })) << "stalled after " << handled << " events";
    const qint64 growth = peakResidentBytes() - peakBefore;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back (256 MB by default), so
    // the peak measures its quarantine, not the client.
    (void)growth;
#else
    // The bound comes to about 100 bytes an event (50,331,648 / 500,000): a client that kept that
    // much for each one would fail, while a small one-off rise passes.
    EXPECT_LT(growth, 48 * 1024 * 1024) << "the peak grew by " << growth / 1024 << " KiB";
#endif
    token.cancel();
    auto error = failure<TransportError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
}

TEST_F(EventStreamClientTest, SilenceTimesOutAndCancellationEndsTheCall)
{
    signedIn();
    DevServer::StreamCut hang;
    hang.afterEvents = 0;
    hang.then = QStringLiteral("hang");
    scriptCut(hang);
    auto silent = follow();
    ASSERT_TRUE(spinUntil([&] { return requestCount(QStringLiteral("/v1/app/events")) == 1; }));
    // The condition is never true, so this simply runs the event loop for the full 300 ms. Bytes
    // that came in after the clock had moved could start the silence afresh and upset the count
    // below.
    spinUntil([] { return false; }, 300); // let the head and the opening comment arrive
    // 59 seconds of silence are allowed and the 60th ends the call. That is longer than the 15
    // seconds an ordinary request gets, as a stream may be quiet between events.
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_FALSE(silent.isReady());
    scheduler.advance(std::chrono::seconds(1));
    auto timedOut = failure<TransportError>(std::move(silent));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->kind(), TransportError::Kind::timedOut);

    CancelToken token;
    auto cancelled = follow(token);
    ASSERT_TRUE(streamOpen());
    server().pushEvent(email(), QStringLiteral("before"));
    ASSERT_TRUE(received(1));
    token.cancel();
    auto error = failure<TransportError>(std::move(cancelled));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    // Cancelling has to close the connection and not just end the task; the server notices a
    // little later, hence the wait.
    EXPECT_TRUE(spinUntil([&] { return server().openEventStreams(email()) == 0; }));
}

TEST_F(EventStreamClientTest, UndecodableOrOversizedEventsEndTheStream)
{
    signedIn();
    // No data, no type, a type that is not a string, and no JSON at all. None of them is skipped:
    // a bad event ends the call.
    for (const QString& data : {QStringLiteral(""), QStringLiteral("{}"), QStringLiteral("{\"type\":5}"),
                               QStringLiteral("not json")}) {
        events.clear();
        auto task = follow();
        ASSERT_TRUE(streamOpen());
        server().pushEvent(email(), QStringLiteral("ok"));
        server().pushRawEvent(email(), QString(), data);
        server().pushEvent(email(), QStringLiteral("never"));
        EXPECT_TRUE(failure<JsonError>(std::move(task))) << data.toStdString();
        // Only "ok" was delivered. "never" was pushed without waiting for the failure, and still
        // must not reach the handler.
        EXPECT_EQ(events.size(), 1u);
        // The next round's streamOpen() would otherwise count this old stream and let events be
        // pushed before the new one is open.
        ASSERT_TRUE(spinUntil([&] { return server().openEventStreams(email()) == 0; }));
    }

    auto oversized = follow();
    ASSERT_TRUE(streamOpen());
    // 1100 * 1024 = 1,126,400 letters on one line. The JSON is well formed and its type is a
    // string, so the size alone makes it fail, with the same error as bad data.
    server().pushRawEvent(email(), QString(), QStringLiteral("{\"type\":\"") + QString(1100 * 1024, QLatin1Char('x'))
                                                  + QStringLiteral("\"}"));
    EXPECT_TRUE(failure<JsonError>(std::move(oversized)));
}

TEST_F(EventStreamClientTest, ARefusedOpeningRenewsOnceAndOpensAgain)
{
    const AuthSession session = signedIn();
    server().expireAccessTokens(email());
    auto task = follow();
    ASSERT_TRUE(streamOpen());
    const auto opened = server().requests(QStringLiteral("/v1/app/events"));
    // The refused opening and the one after the renewal. Both are on record by now, because a
    // stream counts as open only after the second.
    ASSERT_EQ(opened.size(), 2u);
    const auto renewed = store->load();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->accessToken, session.accessToken);
    EXPECT_EQ(opened[1].header("Authorization"), QStringLiteral("Bearer ") + renewed->accessToken);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);
    server().pushEvent(email(), QStringLiteral("after_renewal"));
    ASSERT_TRUE(received(1));
    // Makes the server end the stream, so that the task can return normally.
    server().revokeSessions(email(), QStringLiteral("admin_revoked"));
    awaitTask(std::move(task));
}

TEST_F(EventStreamClientTest, RenewalOutcomesThatEndTheCall)
{
    // The refusal is the stream's own: the token still works, so it comes back unchanged.
    signedIn();
    // Only the stream's path refuses. The renewal first asks for the current account, which
    // accepts the token, so no new one is issued and a second opening would gain nothing: hence a
    // single request below.
    server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), 401);
    auto same = failure<AuthenticationError>(follow());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->kind(), Kind::unauthorized);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/app/events")), 1u);

    // Refused twice with a new token in between.
    server().clearRequests();
    server().expireAccessTokens(email());
    // The last argument makes the refusal hold for two openings. The expired token does bring a
    // new one this time, but after the second refusal the call gives up, with the transport's own
    // error and no third try.
    server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), 401, QStringLiteral("nope"), 2);
    auto twice = failure<RemoteAppTransportError>(follow());
    ASSERT_TRUE(twice);
    EXPECT_TRUE(twice->isUnauthorized());
    // The text is the body as sent, JSON wrapper included.
    EXPECT_EQ(twice->text(), QStringLiteral("{\"detail\":\"nope\"}"));
    EXPECT_EQ(requestCount(QStringLiteral("/v1/app/events")), 2u);

    // Replaced elsewhere: the renewal's own error, and the store is empty.
    signedIn();
    server().signIn(email(), QStringLiteral("another-install"));
    auto replaced = failure<AuthenticationError>(follow());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->kind(), Kind::sessionReplaced);
    EXPECT_EQ(store->load(), std::nullopt);

    // The call before emptied the store. restoreSession() returns nullopt in that state, but a
    // stream cannot be opened without a session, so here it is an error.
    auto missing = failure<AuthenticationError>(follow());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Kind::missingStoredSession);
}

TEST_F(EventStreamClientTest, OtherStatusesCarryTheWholeBodyText)
{
    signedIn();
    server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), 500, QStringLiteral("boom"));
    auto error = failure<AuthenticationError>(follow());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::requestFailed);
    // A failed login's message is just the server's text; here it is the whole body, undecoded.
    EXPECT_EQ(error->message(), QStringLiteral("{\"detail\":\"boom\"}"));

    DevServer::Script empty;
    empty.path = QStringLiteral("/v1/app/events");
    empty.status = 503;
    empty.body = QByteArray();
    server().script(empty);
    auto bare = failure<AuthenticationError>(follow());
    ASSERT_TRUE(bare);
    // An empty body gives no text to show, so the status stands in.
    EXPECT_EQ(bare->message(), QStringLiteral("HTTP 503"));

    // A huge error body is read only up to its cap.
    DevServer::Script huge;
    huge.path = QStringLiteral("/v1/app/events");
    huge.status = 502;
    // One unbroken line, a byte longer than the stream's line limit. That limit is not what ends
    // the call: the error is still requestFailed.
    huge.body = QByteArray(kEventStreamMaxLineBytes + 1, 'x');
    server().script(huge);
    auto capped = failure<AuthenticationError>(follow());
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->kind(), Kind::requestFailed);
    // size() counts UTF-16 units, which equals the byte count here because the body is plain
    // ASCII.
    EXPECT_EQ(capped->message().size(), RequestFrame::kStreamErrorBodyMaxBytes);
}

} // namespace

// The stream's bytes exactly as a test writes them, from a bare loopback server.
class RawEventStreamTest : public BackendTest {
protected:
    void SetUp() override
    {
        // Comes first, because the store, the scheduler and configuration() used below belong to
        // the base fixture.
        BackendTest::SetUp();
        RemoteAuthenticationConfiguration raw = configuration();
        raw.baseURL = loopback.baseUrl();
        // Takes its timeouts from the session the service makes for itself, so these tests run
        // under the usual limits although they supply their own access manager.
        auto transport = std::make_shared<HttpTransport>(
            scheduler, RemoteAppService::makeSession(scheduler)->timeouts(), &manager);
        client = std::make_unique<RemoteAppService>(raw, *store, scheduler, transport);
        // Written straight into the store, without signing in: the loopback server has no accounts
        // and gives every request the same answer, whatever the token.
        store->save(AuthSession{QStringLiteral("access-1"), QStringLiteral("refresh-1"),
                                AuthenticatedAccount{QStringLiteral("a-1"), QStringLiteral("a@example.com"), std::nullopt}});
        loopback.setHandler([this](const LoopbackServer::Request&, QTcpSocket* socket) {
            manager.whenSent(socket, [this, socket] {
                // Set in the same step that starts the answer, so once opened() is true the head
                // is ahead of any chunk a test writes.
                held = socket;
                LoopbackServer::startChunked(socket, 200, {"Content-Type: text/event-stream"});
            });
        });
    }
    bool opened() { return spinUntil([&] { return !held.isNull(); }); }

    // Declared before `client` and so destroyed after it, since the client's transport was given a
    // pointer to this manager.
    RecordingAccessManager manager;
    LoopbackServer loopback;
    // A QPointer turns null by itself when the socket is deleted, so a check on it never touches a
    // dead object.
    QPointer<QTcpSocket> held;
    std::unique_ptr<RemoteAppService> client;
    std::vector<QString> log;
};

TEST_F(RawEventStreamTest, TheLastEventNeedsNoBlankLine)
{
    auto task = client->streamEvents([this](RemoteAppEventEnvelope envelope) -> QCoro::Task<> {
        log.push_back(envelope.type + QLatin1Char('/') + envelope.reason.value_or(QString()));
        co_return;
    });
    ASSERT_TRUE(opened());
    LoopbackServer::chunk(held, ": hello\r\nevent: session_revoked\r\ndata: {\"type\":\"\",\r\n");
    // Neither data line is JSON alone. Joined by a line feed they form one object, the tab being
    // plain white space in JSON, and its blank type lets the event name stand in.
    LoopbackServer::chunk(held, "data:\t\"reason\":\"password_reset\"}");
    // The body ends properly, but without even a line break after the last data line. A proper end
    // completes the pending event, while the cut in the last test drops it.
    LoopbackServer::endChunks(held);
    awaitTask(std::move(task));
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("session_revoked/password_reset")}));
    EXPECT_EQ(loopback.requests().at(0).header("Accept"), QByteArray("text/event-stream"));
}

TEST_F(RawEventStreamTest, ASlowHandlerHoldsTheStreamBack)
{
    auto task = client->streamEvents([this](RemoteAppEventEnvelope envelope) -> QCoro::Task<> {
        log.push_back(QStringLiteral("begin ") + envelope.type);
        // Sleeps on the test's scheduler, so the handler stays busy until the clock is advanced.
        co_await sleepFor(scheduler, std::chrono::seconds(10));
        log.push_back(QStringLiteral("end ") + envelope.type);
    });
    ASSERT_TRUE(opened());
    // Both events travel in one chunk, so it is the client that holds "b" back and not the
    // network.
    LoopbackServer::chunk(held, "data: {\"type\":\"a\"}\n\ndata: {\"type\":\"b\"}\n\n");
    ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
    // Gives a wrong "begin b" 100 ms in which to show up.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("begin a")}));
    scheduler.advance(std::chrono::seconds(10));
    // The three entries are begin a, end a, begin b: the second handler starts only after the
    // first has finished.
    ASSERT_TRUE(spinUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log.back(), QStringLiteral("begin b"));
    // The stream ends while the handler for "b" is still asleep. The task must wait for it, which
    // takes ten more seconds on the clock.
    LoopbackServer::endChunks(held);
    scheduler.advance(std::chrono::seconds(10));
    awaitTask(std::move(task));
    EXPECT_EQ(log.back(), QStringLiteral("end b"));
}

TEST_F(RawEventStreamTest, ACutBeforeTheBlankLineDeliversNothingForThatEvent)
{
    auto task = client->streamEvents([this](RemoteAppEventEnvelope envelope) -> QCoro::Task<> {
        log.push_back(envelope.type);
        co_return;
    });
    ASSERT_TRUE(opened());
    // The second event's last line is complete, so the missing blank line alone keeps it from
    // being delivered.
    LoopbackServer::chunk(held, "data: {\"type\":\"kept\"}\n\nevent: x\ndata: {\"type\":\"lost\"}\n");
    // abort() throws away whatever the socket has not yet written, so aborting sooner could lose
    // "kept" as well.
    ASSERT_TRUE(spinUntil([&] { return held && held->bytesToWrite() == 0; }));
    // "kept" has to be handled before the abort, as a reset connection may discard bytes the
    // client has not read.
    ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
    // Closes the connection without the final chunk that endChunks() sends, so the body is cut and
    // not finished.
    held->abort();
    auto error = failure<TransportError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::closedByServer);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("kept")}));
}
