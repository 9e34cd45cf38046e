// Whether live recognition keeps up with a talk when its decoder gets only
// part of a core: a held-out human talk in a room under steady noise 20 dB
// below the speech, played in real time into a recognition run whose process
// is pinned to one core beside a thread that keeps that core busy. Side by
// side, each on a core of its own: the run as it is (cheaper decoding once it
// falls behind), the same run always decoding fully (the baseline, as before)
// and always cheaply. At the talk's end each run finishes what it
// heard, as ending a session does.
//
//   bench_backlog                  the 75 s talk on cores 5, 6 and 7
//   bench_backlog --talk N         another held-out talk (0: 30 s, 1: 75 s, 2: 4 min, 3: the reading)
//   bench_backlog --cores A,B      other cores
//   bench_backlog --competitors K  K busy threads beside the decoder (1: half a core)
//   bench_backlog --behind B,C[,R,H,L,E]
//                                  the catch-up run's levels (DecodeBacklog::Levels): behind
//                                  past B s, caught up at C s; behind again within R s, held
//                                  cheap H s (doubled up to L s), then cheap past E s
//   QUILLORBIT_BENCH_TRACE=1       the lag and the queue every 100 ms, and each change
#include "BenchBrief.h"
#include "BenchEngine.h"
#include "SpeechTestAudio.h"
#include "Talks.h"

#include "speech/RecognitionRun.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

Talks::Talk benchTalk(int index)
{
    const Talks::Room room{true, 20};
    std::vector<Talks::Talk> talks = Talks::human(false, room);
    Talks::Talk talk = talks.at(size_t(std::clamp(index, 0, int(talks.size()) - 1)));
    if (benchBrief())
        talk.samples.resize(std::min(talk.samples.size(), size_t(8 * Talks::kRate)));
    return talk;
}

// One run, in this process, pinned to `core` beside `competitors` busy threads.
int runChild(const QString& variant, int core, int competitors, int talkIndex, const QStringList& given)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    // Before any thread starts: every thread made later inherits it.
    if (sched_setaffinity(0, sizeof(set), &set) != 0) {
        std::fprintf(stderr, "cannot pin to core %d\n", core);
        return 1;
    }
    // The engine first: a run without one ends before building the talk.
    std::shared_ptr<SpeechEngine> engine;
    try {
        engine = englishBenchEngine();
    } catch (const SpeechEngineError& error) {
        std::fprintf(stderr, "%s: the engine did not load: %s\n", qPrintable(variant), error.what());
        return 1;
    }
    const Talks::Talk talk = benchTalk(talkIndex);
    const double talkSeconds = double(talk.samples.size()) / Talks::kRate;

    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    std::vector<double> loadCpu(size_t(competitors), 0);
    for (int i = 0; i < competitors; ++i)
        load.emplace_back([&, i] {
            volatile double x = 1;
            while (busy.load(std::memory_order_relaxed))
                for (int k = 0; k < 10000; ++k)
                    x = x * 1.0000001 + 1e-9;
            loadCpu[size_t(i)] = threadCpuSeconds();
        });

    std::mutex mutex;
    QStringList finals;
    int behindTimes = 0;
    std::vector<std::pair<Clock::time_point, bool>> switches;
    std::atomic<bool> finished{false};
    Clock::time_point finishedAt;
    RecognitionRun::Config config;
    config.targetFormat = std::nullopt; // the talk is what the engine takes
    DecodeBacklog::Levels& levels = config.backlog;
    if (variant == QStringLiteral("always-full"))
        levels.behindSeconds = 1e9;
    else if (variant == QStringLiteral("always-cheap"))
        levels.behindSeconds = levels.caughtUpSeconds = -1;
    else if (given.size() >= 2) {
        levels.behindSeconds = given[0].toDouble();
        levels.caughtUpSeconds = given[1].toDouble();
        if (given.size() == 6) {
            levels.relapseSeconds = given[2].toDouble();
            levels.holdSeconds = given[3].toDouble();
            levels.longestHoldSeconds = given[4].toDouble();
            levels.earlyCheapSeconds = given[5].toDouble();
        }
    }
    const double cpuBefore = processCpuSeconds();
    const double mainCpuBefore = threadCpuSeconds();
    RecognitionRun run(
        config, engine,
        [&](SpeechEvent event) {
            if (event.kind() == SpeechEvent::Kind::transcript && event.update().isFinal) {
                std::lock_guard lock(mutex);
                finals << event.update().text;
            }
        },
        {},
        [&](bool behind) {
            std::lock_guard lock(mutex);
            behindTimes += behind ? 1 : 0;
            switches.emplace_back(Clock::now(), behind);
        });
    engine.reset();

    // 20 ms pieces at the pace the talk is spoken; the lag read every 100 ms.
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
    constexpr size_t kPiece = 320;
    std::vector<double> lags;
    std::vector<double> queues;
    const auto start = Clock::now();
    for (size_t offset = 0; offset < talk.samples.size(); offset += kPiece) {
        const uint32_t frames = uint32_t(std::min(kPiece, talk.samples.size() - offset));
        const auto due = start + std::chrono::microseconds(int64_t(double(offset) * 1e6 / Talks::kRate));
        std::this_thread::sleep_until(due); // fixed-wait: fed at the pace of real time
        run.push(AudioView{format, talk.samples.data() + offset, frames});
        if ((offset / kPiece) % 5 == 4) {
            lags.push_back(double(offset + frames) / Talks::kRate - run.timelineEnd());
            queues.push_back(run.queuedSeconds());
        }
    }
    const auto talkEnd = Clock::now();
    // QUILLORBIT_BENCH_TRACE: the lag and the queue every 100 ms, and each
    // change, to see where the lag grows.
    if (qEnvironmentVariableIsSet("QUILLORBIT_BENCH_TRACE")) {
        for (size_t i = 0; i < lags.size(); ++i)
            std::fprintf(stderr, "%s %5.1f s lag %.2f s queued %.2f s\n", qPrintable(variant), double(i + 1) / 10, lags[i],
                         queues[i]);
        std::lock_guard lock(mutex);
        for (const auto& [at, behind] : switches)
            std::fprintf(stderr, "%s %5.1f s %s\n", qPrintable(variant), std::chrono::duration<double>(at - start).count(),
                         behind ? "behind" : "caught up");
    }
    // The queue's length is a running sum of its pieces': empty, it may read -1e-16.
    const double waitingAtEnd = std::max(0.0, run.queuedSeconds());
    run.finishQueued([&] {
        finishedAt = Clock::now();
        finished = true;
    });
    run.join(); // the worker ends once it finished, or failed
    const double finishing = std::chrono::duration<double>((finished ? finishedAt : Clock::now()) - talkEnd).count();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double mainCpu = threadCpuSeconds() - mainCpuBefore;
    busy = false;
    for (auto& thread : load)
        thread.join();
    double competitorCpu = 0;
    for (double c : loadCpu)
        competitorCpu += c;
    // The decoder's time: the process's, less the busy threads' and the feeder's.
    const double decoderCpu = processCpuSeconds() - cpuBefore - competitorCpu - mainCpu;

    const QString committed = Talks::words(finals.join(QLatin1Char(' '))).join(QLatin1Char(' '));
    const QString said = Talks::words(talk.sentences.join(QLatin1Char(' '))).join(QLatin1Char(' '));
    QJsonObject out;
    out[QStringLiteral("variant")] = variant;
    out[QStringLiteral("talk")] = talk.name;
    out[QStringLiteral("talk_s")] = talkSeconds;
    out[QStringLiteral("lag_median_s")] = percentile(lags, 0.5);
    out[QStringLiteral("lag_p95_s")] = percentile(lags, 0.95);
    out[QStringLiteral("lag_max_s")] = percentile(lags, 1.0);
    // Before the end finished what was heard, what waited then was dropped.
    out[QStringLiteral("waiting_at_end_s")] = waitingAtEnd;
    out[QStringLiteral("finishing_s")] = finishing;
    out[QStringLiteral("finished")] = finished.load();
    out[QStringLiteral("decoded_s")] = run.timelineEnd();
    out[QStringLiteral("dropped_buffers")] = qint64(run.droppedBuffers());
    out[QStringLiteral("behind_times")] = behindTimes;
    out[QStringLiteral("decoder_cpu_per_audio_s")] = decoderCpu / talkSeconds;
    out[QStringLiteral("decoder_share")] = decoderCpu / wall;
    out[QStringLiteral("wer_committed")] = benchBrief() ? 0.0 : SpeechTestAudio::wordErrorRate(said, committed);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 ? args.value(at + 1) : fallback;
    };
    const int talk = option(QStringLiteral("--talk"), QStringLiteral("1")).toInt();
    const int competitors = option(QStringLiteral("--competitors"), QStringLiteral("1")).toInt();
    const QString behind = option(QStringLiteral("--behind"), QString());
    const QStringList levels = behind.isEmpty() ? QStringList() : behind.split(QLatin1Char(','));
    if (const qsizetype at = args.indexOf(QStringLiteral("--child")); at >= 0)
        return runChild(args.value(at + 1), args.value(at + 2).toInt(), competitors, talk, levels);

    const QStringList cores = option(QStringLiteral("--cores"), QStringLiteral("5,6,7")).split(QLatin1Char(','));
    const int available = int(std::thread::hardware_concurrency());
    // Built once here (and kept), so that the runs start together.
    const Talks::Talk played = benchTalk(talk);
    std::printf("%s, %.1f s, in the room under steady noise 20 dB below the speech; %d busy thread(s) on each core\n",
                qPrintable(played.name), double(played.samples.size()) / Talks::kRate, competitors);
    std::vector<std::unique_ptr<QProcess>> children;
    const QStringList variants = {QStringLiteral("catch-up"), QStringLiteral("always-full"),
                                  QStringLiteral("always-cheap")};
    for (qsizetype i = 0; i < variants.size(); ++i) {
        const int core = std::min(cores.value(i, cores.value(0)).toInt(), available - 1);
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(app.applicationFilePath(),
                     {QStringLiteral("--child"), variants[i], QString::number(core), QStringLiteral("--talk"),
                      QString::number(talk), QStringLiteral("--competitors"), QString::number(competitors),
                      QStringLiteral("--behind"), behind});
        children.push_back(std::move(child));
    }
    int failures = 0;
    std::printf("%-13s %8s %8s %8s %10s %10s %9s %8s %7s %9s %9s %6s\n", "variant", "lag med", "lag p95", "lag max",
                "waiting", "finishing", "decoded", "dropped", "behind", "cpu/s", "share", "WER");
    for (qsizetype i = 0; i < variants.size(); ++i) {
        QProcess* child = children[size_t(i)].get();
        child->waitForFinished(-1);
        const QJsonObject r = QJsonDocument::fromJson(child->readAllStandardOutput().trimmed()).object();
        if (child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0 || r.isEmpty()) {
            if (child->exitStatus() == QProcess::NormalExit)
                std::printf("%-13s failed (exit status %d)\n", qPrintable(variants[i]), child->exitCode());
            else
                std::printf("%-13s crashed\n", qPrintable(variants[i]));
            ++failures;
            continue;
        }
        std::printf("%-13s %7.2fs %7.2fs %7.2fs %9.2fs %9.2fs %8.1fs %8d %7d %9.3f %9.2f %5.1f%%\n",
                    qPrintable(r[QStringLiteral("variant")].toString()), r[QStringLiteral("lag_median_s")].toDouble(),
                    r[QStringLiteral("lag_p95_s")].toDouble(), r[QStringLiteral("lag_max_s")].toDouble(),
                    r[QStringLiteral("waiting_at_end_s")].toDouble(), r[QStringLiteral("finishing_s")].toDouble(),
                    r[QStringLiteral("decoded_s")].toDouble(), r[QStringLiteral("dropped_buffers")].toInt(),
                    r[QStringLiteral("behind_times")].toInt(),
                    r[QStringLiteral("decoder_cpu_per_audio_s")].toDouble(), r[QStringLiteral("decoder_share")].toDouble(),
                    100 * r[QStringLiteral("wer_committed")].toDouble());
        if (!r[QStringLiteral("finished")].toBool() || r[QStringLiteral("dropped_buffers")].toInt() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
