// debugLog caller latency (the caller never waits for the disk), sustained
// lines per second through the worker, and the upload excerpt of a 100 MB log.
#include "diagnostics/DebugLog.h"
#include "diagnostics/RuntimeDebugLogger.h"

#include <QFile>
#include <QTemporaryDir>

#include "BenchBrief.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir* scratch = nullptr;

// Caller side only: what an audio thread pays per line. Reported as the
// median over repetitions (target: under 5 µs).
void BM_DebugLogCallerLatency(benchmark::State& state)
{
    const QString category = QStringLiteral("asr-result");
    const QString message = QStringLiteral("partial text=这是一个测试 confidence=0.93 Authorization: Bearer abc.def");
    for (auto _ : state)
        debugLog(category, message);
    // Outside the timed loop: let the worker catch up before the next repetition.
    RuntimeDebugLogger::shared().drain(std::chrono::minutes(2));
    RuntimeDebugLogger::shared().reset().waitForFinished();
}
BENCHMARK(BM_DebugLogCallerLatency)->Iterations(briefOr(20000))->Repetitions(int(briefOr(9)))->ReportAggregatesOnly(true);

// End to end: lines stamped, redacted and appended per second.
void BM_SustainedLinesPerSecond(benchmark::State& state)
{
    RuntimeDebugLogger logger(scratch->filePath(QStringLiteral("sustained/runtime-debug.log")));
    const QString message = QStringLiteral("translation queue size=3 key=abc&x=1 source=hello world");
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            logger.post(QStringLiteral("translation-queue"), message);
        logger.drain(std::chrono::minutes(2));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    logger.reset().waitForFinished();
}
BENCHMARK(BM_SustainedLinesPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// The excerpt reads only the tail, so its time does not grow with the log.
void BM_UploadExcerptOf100MBLog(benchmark::State& state)
{
    const QString path = scratch->filePath(QStringLiteral("big/runtime-debug.log"));
    RuntimeDebugLogger logger(path);
    logger.reset().waitForFinished();
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += "[2026-01-01T09:00:00.000Z] [session] step " + QByteArray::number(i)
                + (i % 97 == 0 ? " failed question=why\n" : " ok\n");
        while (file.size() < 100LL * 1024 * 1024)
            file.write(block);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(logger.remoteUploadExcerpt().result());
    QFile::remove(path);
}
BENCHMARK(BM_UploadExcerptOf100MBLog)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    scratch = &dir;
    // The shared logger must not write into the user's real logs folder.
    qputenv("XDG_STATE_HOME", dir.path().toUtf8());
    return runBenchmarks(&argc, argv);
}
