// Streamed answers: what the client adds on top of reading the bytes. Each
// case runs beside a raw baseline over the same bytes; the ratio of the two
// is the client's cost.
#include "DevServer.h"

#include "backend/EventStream.h"
#include "backend/RemoteLLMProvider.h"
#include "backend/RemoteLLMRecords.h"
#include "core/AppPaths.h"
#include "core/HttpTransport.h"
#include "core/Json.h"
#include "core/Scheduler.h"
#include "models/Authentication.h"
#include "storage/AuthSessionStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "BenchBrief.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// An answer as the backend streams it: one chunk of six characters per "data:" line.
QByteArray answerStream(int deltas)
{
    QByteArray stream;
    for (int i = 0; i < deltas; ++i) {
        // i % 10 keeps the number to one digit, so delta 7 and delta 997 both carry 结论是先7。 and all
        // chunks have the same length.
        const QJsonObject chunk{
            {"id", "chatcmpl-1"},
            {"object", "chat.completion.chunk"},
            {"created", 1765533600},
            {"model", "deepseek-chat"},
            {"choices", QJsonArray{QJsonObject{{"index", 0},
                                               {"delta", QJsonObject{{"content", QStringLiteral("结论是先%1。").arg(i % 10)}}},
                                               {"finish_reason", QJsonValue::Null}}}}};
        stream += "data: " + Json::serialize(chunk) + "\n\n";
    }
    stream += "data: [DONE]\n\n";
    return stream;
}

constexpr int kDeltas = 1000;
// The size of the pieces in which both parsing cases walk the stream. Pieces ignore line ends, so
// a line may begin in one piece and finish in the next.
constexpr qsizetype kSocketChunk = 1460;

// The client's framing and decoding of every line.
void parseAnswerStream(benchmark::State& state)
{
    const QByteArray stream = answerStream(kDeltas);
    for (auto _ : state) {
        // A new reader for each pass, so no state from the previous pass is carried into this one.
        EventStreamLineReader reader;
        int deltas = 0;
        for (qsizetype at = 0; at < stream.size(); at += kSocketChunk) {
            // The min trims the last piece, since sliced() must not reach past the end: 3000 bytes
            // would go in as 1460, 1460 and 80.
            reader.feed(QByteArrayView(stream).sliced(at, std::min(kSocketChunk, stream.size() - at)));
            // One piece may complete several lines, so the reader is drained until it has none
            // left before it is fed again.
            while (auto line = reader.nextLine())
                if (AnswerStreamLine::parse(*line).kind == AnswerStreamLine::Kind::text)
                    ++deltas;
        }
        benchmark::DoNotOptimize(deltas);
    }
    // An iteration-invariant rate multiplies the value by the iterations and divides by the time;
    // kInvert turns that into time per delta. A pass of 2 ms over 1000 deltas shows as 2 µs.
    state.counters["per_delta"] = benchmark::Counter(double(kDeltas), benchmark::Counter::kIsIterationInvariantRate
                                                                          | benchmark::Counter::kInvert);
}
BENCHMARK(parseAnswerStream);

// Baseline: the same chunks, only split at line feeds.
void rawLineScan(benchmark::State& state)
{
    const QByteArray stream = answerStream(kDeltas);
    for (auto _ : state) {
        int lines = 0;
        for (qsizetype at = 0; at < stream.size(); at += kSocketChunk) {
            const qsizetype size = std::min(kSocketChunk, stream.size() - at);
            const char* p = stream.constData() + at;
            const char* end = p + size;
            // A line feed as the last byte of a piece leaves p equal to end; memchr then searches
            // zero bytes and returns null, which ends the loop. Counting line feeds rather than
            // lines means a line cut between pieces is still counted once.
            while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
                ++lines;
                ++p;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    // Counted per delta, not per line feed found, so this figure divides directly into that of
    // parseAnswerStream.
    state.counters["per_delta"] = benchmark::Counter(double(kDeltas), benchmark::Counter::kIsIterationInvariantRate
                                                                          | benchmark::Counter::kInvert);
}
BENCHMARK(rawLineScan);

// --- Time to the first delta against the stand-in --------------------------

struct StandIn {
    DevServer server;
    // Declared before the store, so it is destroyed after it: the folder is removed only once this
    // object has let go of its store.
    QTemporaryDir root;
    std::shared_ptr<AuthSessionStore> store;
    RemoteAuthenticationConfiguration configuration;
    QtScheduler scheduler;
    QByteArray accessToken;
    // Encoded once from question(), the request the provider case passes too, so all three cases
    // ask the same thing.
    QByteArray body;

    StandIn()
    {
        store = std::make_shared<AuthSessionStore>(AppPaths::underRoot(root.path()));
        // The account has to exist before signIn() can issue a session for it. That session goes
        // two ways: into the store for the provider, and as a bare token for the baselines, which
        // write their own Authorization header.
        server.createAccount(QStringLiteral("bench@example.com"), QStringLiteral("secret-pass-1"));
        const DevServer::Session issued = server.signIn(QStringLiteral("bench@example.com"), QStringLiteral("bench"));
        store->save(Json::decode<AuthSession>(Json::serialize(issued.json)));
        accessToken = issued.accessToken.toUtf8();
        configuration = RemoteAuthenticationConfiguration{server.baseUrlText(), QStringLiteral("bench"),
                                                          QStringLiteral("linux"), std::nullopt, std::nullopt, std::nullopt};
        body = RemoteAnswerRequest::from(question()).encoded();
    }

    static LLMQuestionRequest question()
    {
        LLMQuestionRequest request;
        request.mode = AppMode::interview;
        request.currentQuestion = QStringLiteral("What is gradient descent?");
        request.answerLength = AnswerLength::detailed;
        return request;
    }

    static StandIn& shared()
    {
        // Built on the first call, which comes from inside a benchmark but ahead of its timed
        // loop, so account and sign-in are in no figure. Later cases reuse the same server and
        // session.
        static StandIn standIn;
        return standIn;
    }
};

template <class Done>
void spinUntil(Done done)
{
    // The condition is tested before each round of events, and there is no overall time limit: a
    // caller's condition must also become true when the request fails, or this never returns.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void firstDeltaThroughProvider(benchmark::State& state)
{
    StandIn& standIn = StandIn::shared();
    for (auto _ : state) {
        auto provider = std::make_shared<RemoteLLMProvider>(standIn.server.baseUrlText(), standIn.store,
                                                            standIn.configuration, standIn.scheduler);
        bool first = false;
        bool ended = false;
        QElapsedTimer clock;
        clock.start();
        // The coroutine reaches first, ended, clock and provider by reference through this
        // closure, so the closure and those locals must outlive it.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await provider->streamAnswer(StandIn::question(), [&](LLMAnswerStreamEvent event) -> QCoro::Task<> {
                    // Only the first delta sets the time, in seconds: 1500000 ns becomes 0.0015,
                    // shown as 1500 µs.
                    if (event.kind == LLMAnswerStreamEvent::Kind::delta && !first) {
                        first = true;
                        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
                    }
                    co_return;
                });
            } catch (const std::exception&) {
            }
            // Reached after a normal end and after a caught exception alike, so both waits below
            // can finish.
            ended = true;
        };
        auto task = run();
        spinUntil([&] { return first || ended; });
        provider->cancelRequest();
        // The rest of the answer is not wanted, but the cancelled coroutine must have ended before
        // this iteration's locals go away.
        spinUntil([&] { return ended; });
        if (!first)
            state.SkipWithError("the stream ended without a delta");
    }
}
// Only the time set by hand counts, so provider set-up and cancelling stay out. briefOr() runs at
// static initialization, so the environment variable must be set before the process starts.
BENCHMARK(firstDeltaThroughProvider)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(briefOr(300));

// Baseline: the same request on a plain socket, until the first line that
// carries text has arrived.
void firstDeltaOnRawSocket(benchmark::State& state)
{
    StandIn& standIn = StandIn::shared();
    // Assembled before the loop, so building it is not timed. Content-Length counts the encoded
    // bytes of the body, not its characters.
    const QByteArray request = "POST /v1/llm/answer/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: application/json\r\nAccept: text/event-stream\r\n"
                               "X-Quillorbit-Platform: linux\r\nX-Quillorbit-Install-ID: bench\r\n"
                               "Authorization: Bearer " + standIn.accessToken + "\r\nContent-Length: "
                               + QByteArray::number(standIn.body.size()) + "\r\n\r\n" + standIn.body;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), standIn.server.port());
        // connectToHost() only begins connecting; the socket buffers these bytes and sends them
        // while waitForReadyRead() runs. Connecting is therefore part of the figure.
        socket.write(request);
        QByteArray received;
        bool first = false;
        while (!first && socket.state() != QAbstractSocket::UnconnectedState) {
            if (!socket.waitForReadyRead(5000))
                break;
            received += socket.readAll();
            // The search covers everything received so far, so a match split between two reads is
            // still found. It expects the answer's text to start with 关; with another opening the
            // case ends in an error.
            first = received.contains("\"content\":\"关");
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!first)
            state.SkipWithError("no text line arrived");
        socket.abort();
    }
}
BENCHMARK(firstDeltaOnRawSocket)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(briefOr(300));

// For scale: the same request through Qt's access manager alone, which the
// client's transport sits on.
void firstDeltaOnAccessManager(benchmark::State& state)
{
    StandIn& standIn = StandIn::shared();
    QNetworkAccessManager* manager = HttpTransport::sharedAccessManager();
    for (auto _ : state) {
        // Started before the request is built, so unlike on the raw socket, setting the headers is
        // timed.
        QElapsedTimer clock;
        clock.start();
        QNetworkRequest request(QUrl(standIn.server.baseUrlText() + QStringLiteral("/v1/llm/answer/stream")));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "text/event-stream");
        request.setRawHeader("X-Quillorbit-Platform", "linux");
        request.setRawHeader("X-Quillorbit-Install-ID", "bench");
        request.setRawHeader("Authorization", "Bearer " + standIn.accessToken);
        QNetworkReply* reply = manager->post(request, standIn.body);
        QByteArray received;
        bool first = false;
        QObject::connect(reply, &QNetworkReply::readyRead, [&] {
            received += reply->readAll();
            if (!first && received.contains("\"content\":\"关")) {
                first = true;
                state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            }
        });
        // isFinished() ends the wait when the request fails or closes without text.
        spinUntil([&] { return first || reply->isFinished(); });
        if (!first)
            state.SkipWithError("no text line arrived");
        // The readyRead handler refers to this iteration's locals, while deleteLater() destroys
        // the reply only when the event loop runs again. Aborting first stops the transfer before
        // those locals are gone.
        reply->abort();
        reply->deleteLater();
    }
}
BENCHMARK(firstDeltaOnAccessManager)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(briefOr(300));

} // namespace
