// Faults of the server that the transport must tell apart, counted over many
// runs: streams cut in the middle of the body, requests answered by a closed
// connection, and a server that sends faster than the client reads. Each case
// runs the transport beside Qt's access manager alone doing the same work.
//
//   bench_backend --benchmark_filter='Cut|Closed|Flood'
//   QUILLORBIT_BENCH_RUNS (default 2100) sets the runs of the first two;
//   each case stops starting runs after QUILLORBIT_BENCH_SECONDS (default
//   60), and its counters say how many it ran.
#include "core/HttpTransport.h"
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <sys/resource.h>

namespace {

int runs()
{
    const int configured = qEnvironmentVariableIntValue("QUILLORBIT_BENCH_RUNS");
    return configured > 0 ? configured : 2100;
}

// The runs of one case: as many as asked for, begun within the case's time.
// Qt alone leaves most cut streams unfinished until the 2 s each is given,
// so 2,100 of them would take over an hour.
class Runs {
public:
    Runs()
    {
        const int seconds = qEnvironmentVariableIntValue("QUILLORBIT_BENCH_SECONDS");
        m_budgetMs = qint64(seconds > 0 ? seconds : 60) * 1000;
        m_clock.start();
    }
    // Whether another run begins; counts it.
    bool next()
    {
        if (m_done >= runs() || m_clock.elapsed() >= m_budgetMs)
            return false;
        ++m_done;
        return true;
    }
    int done() const { return m_done; }

private:
    QElapsedTimer m_clock;
    qint64 m_budgetMs = 0;
    int m_done = 0;
};

template <class Done>
bool spin(Done done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // Nested loops never run deleteLater(): without this every reply would stay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Parameters, not captures: a coroutine lambda's captures die with the lambda.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

template <class T>
std::optional<T> awaitTask(QCoro::Task<T>& task, std::exception_ptr& error)
{
    std::optional<T> value;
    bool done = false;
    auto runner = capture(std::move(task), &value, &error, &done);
    spin([&] { return done; });
    return value;
}

// A server on a thread of its own, so its timing is not the client's.
// "cut": answers every request with `wire` and closes at once; "close":
// closes as soon as a request (and its body) has arrived; "flood": an
// endless chunked body, as fast as the client takes it.
class FaultyServer : public QThread {
public:
    FaultyServer(QByteArray mode, QByteArray wire = {})
        : m_mode(std::move(mode))
        , m_wire(std::move(wire))
    {
        start();
        m_ready.acquire();
    }
    ~FaultyServer() override
    {
        requestInterruption();
        wait();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/stream").arg(m_port)); }

    std::atomic<int> connections{0};
    std::atomic<int> requests{0};
    std::atomic<qint64> written{0};

protected:
    void run() override
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        m_port = listener.serverPort();
        m_ready.release();
        while (!isInterruptionRequested()) {
            if (!listener.waitForNewConnection(20))
                continue;
            std::unique_ptr<QTcpSocket> socket(listener.nextPendingConnection());
            ++connections;
            QByteArray request;
            while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(200))
                request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                continue; // a connection opened and never used
            const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
            const qsizetype lengthAt = request.toLower().indexOf("content-length:");
            const qsizetype length =
                lengthAt < 0 ? 0 : request.mid(lengthAt + 15, request.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
            while (request.size() < headEnd + length && socket->waitForReadyRead(200))
                request += socket->readAll();
            ++requests;
            if (m_mode == "close") {
                socket->disconnectFromHost();
                continue;
            }
            if (m_mode == "cut") {
                socket->write(m_wire);
                socket->waitForBytesWritten(1000);
                socket->disconnectFromHost();
                continue;
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
            const QByteArray events = QByteArray("data: {\"type\":\"\"}\n\n").repeated(3000);
            const QByteArray chunk = QByteArray::number(events.size(), 16) + "\r\n" + events + "\r\n";
            while (!isInterruptionRequested() && socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(chunk);
                while (socket->bytesToWrite() > 0 && !isInterruptionRequested()
                       && socket->state() == QAbstractSocket::ConnectedState)
                    socket->waitForBytesWritten(50);
                written += chunk.size();
            }
        }
    }

private:
    QByteArray m_mode;
    QByteArray m_wire;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

// An answer stream cut after two pieces, with nothing in the body to say so.
const QByteArray kCutStream = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "13\r\ndata: {\"piece\":1}\n\n\r\n13\r\ndata: {\"piece\":2}\n\n\r\n";

QByteArray answerRequestBody()
{
    return "{\"mode\":\"interview\",\"current_question\":\"What is overfitting?\",\"prepared_context_summary\":\"\","
           "\"answer_length\":\"balanced\",\"recent_turns\":[]}";
}

// Cut streams read through the transport: how many end as if whole.
void CutStreamsThroughTheTransport(benchmark::State& state)
{
    QtScheduler scheduler;
    HttpTransport transport(scheduler, HttpTimeouts{std::chrono::seconds(60), std::chrono::seconds(90)});
    for (auto _ : state) {
        FaultyServer server("cut", kCutStream);
        int clean = 0;
        int failed = 0;
        Runs run;
        while (run.next()) {
            HttpRequest request;
            request.url = server.url();
            request.method = "POST";
            request.setHeader("Content-Type", "application/json");
            request.body = answerRequestBody();
            std::exception_ptr error;
            auto opening = transport.open(request);
            std::optional<std::unique_ptr<HttpStream>> stream = awaitTask(opening, error);
            bool ended = false;
            while (stream && !error) {
                auto piece = (*stream)->read();
                const auto bytes = awaitTask(piece, error);
                if (!error && !*bytes) {
                    ended = true;
                    break;
                }
            }
            ended ? ++clean : ++failed;
        }
        state.counters["runs"] = run.done();
        state.counters["ended_clean"] = clean;
        state.counters["failed"] = failed;
        state.counters["extra_connections"] = server.connections - run.done();
    }
}
BENCHMARK(CutStreamsThroughTheTransport)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same streams read through Qt's access manager alone.
void CutStreamsThroughTheAccessManager(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state) {
        FaultyServer server("cut", kCutStream);
        int clean = 0;
        int failed = 0;
        int hung = 0;
        Runs run;
        while (run.next()) {
            QNetworkRequest request(server.url());
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply* reply = manager.post(request, answerRequestBody());
            reply->setReadBufferSize(256 * 1024);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->readAll(); });
            if (!spin([reply] { return reply->isFinished(); }, 2000)) {
                ++hung;
                reply->abort();
            } else {
                reply->error() == QNetworkReply::NoError ? ++clean : ++failed;
            }
            reply->deleteLater();
        }
        spin([] { return false; }, 300); // connections Qt opens after the last run
        state.counters["runs"] = run.done();
        state.counters["ended_clean"] = clean;
        state.counters["failed"] = failed;
        state.counters["unfinished_after_2s"] = hung;
        state.counters["extra_connections"] = server.connections - run.done();
    }
}
BENCHMARK(CutStreamsThroughTheAccessManager)->Iterations(1)->Unit(benchmark::kMillisecond);

// POSTs answered by closing the connection: how many reach the server more
// than once. Read whole (send) and streamed (open), then Qt alone.
void ClosedPostsThroughTheTransport(benchmark::State& state)
{
    QtScheduler scheduler;
    HttpTransport transport(scheduler, HttpTimeouts{std::chrono::seconds(15), std::chrono::seconds(20)});
    for (auto _ : state) {
        FaultyServer server("close");
        int failed = 0;
        Runs run;
        for (int i = 0; run.next(); ++i) {
            HttpRequest request;
            request.url = server.url();
            request.method = "POST";
            request.setHeader("Content-Type", "application/json");
            request.body = answerRequestBody();
            std::exception_ptr error;
            if (i % 2 == 0) {
                auto task = transport.send(request);
                awaitTask(task, error);
            } else {
                auto task = transport.open(request);
                awaitTask(task, error);
            }
            failed += error ? 1 : 0;
        }
        spin([] { return false; }, 300);
        state.counters["posts"] = run.done();
        state.counters["failed"] = failed;
        state.counters["sent_again"] = server.requests - run.done();
    }
}
BENCHMARK(ClosedPostsThroughTheTransport)->Iterations(1)->Unit(benchmark::kMillisecond);

void ClosedPostsThroughTheAccessManager(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state) {
        FaultyServer server("close");
        int failed = 0;
        Runs run;
        while (run.next()) {
            QNetworkRequest request(server.url());
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply* reply = manager.post(request, answerRequestBody());
            if (!spin([reply] { return reply->isFinished(); }, 2000))
                reply->abort();
            failed += reply->error() != QNetworkReply::NoError ? 1 : 0;
            reply->deleteLater();
        }
        spin([] { return false; }, 300);
        state.counters["posts"] = run.done();
        state.counters["failed"] = failed;
        state.counters["sent_again"] = server.requests - run.done();
    }
}
BENCHMARK(ClosedPostsThroughTheAccessManager)->Iterations(1)->Unit(benchmark::kMillisecond);

qint64 peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// An endless stream of empty events, read at about 32 MB/s while the server
// could send far faster, for 6 s: what the process holds of it. A reader that
// holds all it is sent stops at 512 MB unread (Qt alone passed 5 GB in the
// 6 s, a danger to all else on the machine); `seconds` says when it stopped.
constexpr qint64 kMostUnreadHeld = 512LL * 1024 * 1024;
constexpr qint64 kFloodMs = 6000;

void reportFlood(benchmark::State& state, qint64 read, qint64 mostHeld, qint64 peakBefore, qint64 elapsedMs)
{
    state.counters["read_MB"] = double(read) / 1e6;
    state.counters["most_unread_MB"] = double(mostHeld) / 1e6;
    state.counters["peak_growth_MB"] = double(peakResidentKiB() - peakBefore) / 1024;
    state.counters["seconds"] = double(std::min(elapsedMs, kFloodMs)) / 1000;
}

void FloodThroughTheTransport(benchmark::State& state)
{
    QtScheduler scheduler;
    HttpTransport transport(scheduler, HttpTimeouts{std::chrono::seconds(60), std::chrono::seconds(0)});
    for (auto _ : state) {
        FaultyServer server("flood");
        const qint64 peakBefore = peakResidentKiB();
        HttpRequest request;
        request.url = server.url();
        std::exception_ptr error;
        auto opening = transport.open(request);
        auto stream = awaitTask(opening, error);
        qint64 read = 0;
        qint64 mostHeld = 0;
        QElapsedTimer clock;
        clock.start();
        while (stream && !error && clock.elapsed() < kFloodMs && mostHeld < kMostUnreadHeld) {
            auto piece = (*stream)->read();
            const auto bytes = awaitTask(piece, error);
            read += bytes && *bytes ? (*bytes)->size() : 0;
            QThread::usleep(2000); // fixed-wait: a reader slower than the flood is the case measured
            mostHeld = std::max(mostHeld, server.written - read);
        }
        reportFlood(state, read, mostHeld, peakBefore, clock.elapsed());
    }
}
BENCHMARK(FloodThroughTheTransport)->Iterations(1)->Unit(benchmark::kMillisecond);

void FloodThroughTheAccessManager(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state) {
        FaultyServer server("flood");
        const qint64 peakBefore = peakResidentKiB();
        QNetworkReply* reply = manager.get(QNetworkRequest(server.url()));
        qint64 read = 0;
        qint64 mostHeld = 0;
        QElapsedTimer clock;
        clock.start();
        int reads = 0;
        int emptyReads = 0;
        while (!reply->isFinished() && clock.elapsed() < kFloodMs && mostHeld < kMostUnreadHeld) {
            QCoreApplication::processEvents();
            const qsizetype got = reply->read(64 * 1024).size();
            read += got;
            ++reads;
            emptyReads += got == 0 ? 1 : 0;
            QThread::usleep(2000); // fixed-wait: a reader slower than the flood is the case measured
            mostHeld = std::max(mostHeld, server.written - read);
        }
        const qint64 elapsed = clock.elapsed();
        reply->abort();
        reply->deleteLater();
        reportFlood(state, read, mostHeld, peakBefore, elapsed);
        // The reply hands its reader a piece only once this thread has taken
        // every piece its network thread sent; on a busy machine the flood
        // keeps that thread ahead, and the reader finds nothing turn after
        // turn. What is held unread then is not what a reader at this pace
        // leaves: no figure to set beside the transport's.
        const double empty = reads ? double(emptyReads) / reads : 1;
        state.counters["empty_reads"] = empty;
        if (empty > 0.5)
            state.SetLabel("the reader found nothing on most reads: not a reader at this pace");
    }
}
BENCHMARK(FloodThroughTheAccessManager)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
