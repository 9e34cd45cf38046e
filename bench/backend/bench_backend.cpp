// Event-stream framing: lines and events are handled as they arrive, in
// chunks of the size a socket hands over, and nothing but the current event
// is kept.
#include "backend/EventStream.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray sampleStream(int events)
{
    QByteArray stream;
    for (int i = 0; i < events; ++i) {
        stream += ": keep-alive\r\n";
        stream += "event: account_status_updated\r\n";
        stream += "data: {\"type\":\"\",\"sentAt\":\"2026-12-12T10:00:00Z\",\"reason\":\"x\"}\r\n\r\n";
    }
    return stream;
}

void frameEvents(benchmark::State& state)
{
    const QByteArray stream = sampleStream(1000);
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        EventStreamLineReader reader;
        EventStreamParser parser;
        int events = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.feed(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
            while (auto line = reader.nextLine())
                if (parser.processLine(*line))
                    ++events;
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(frameEvents)->Arg(7)->Arg(1460)->Arg(64 * 1024);

// One long data line arriving in small pieces: the reader must not rescan it.
void longLine(benchmark::State& state)
{
    const QByteArray line = "data: " + QByteArray(900 * 1024, 'x') + "\n\n";
    for (auto _ : state) {
        EventStreamLineReader reader;
        EventStreamParser parser;
        for (qsizetype at = 0; at < line.size(); at += 1460) {
            reader.feed(QByteArrayView(line).sliced(at, std::min<qsizetype>(1460, line.size() - at)));
            while (auto l = reader.nextLine())
                benchmark::DoNotOptimize(parser.processLine(*l));
        }
    }
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(longLine);

} // namespace
