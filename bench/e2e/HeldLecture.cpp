// bench_e2e held <share> [loops]: lecture mode English to Spanish, the whole
// program (its threads and every process it starts, the private sound server
// and the stand-in backend left out) held to a share of one core by the
// kernel's quota from the moment it listens, while the lecture passage plays
// `loops` times. Then "结束", as the student would, and the end waits for
// what was heard within its bound. Prints the processor time of the decoder,
// of the rest of the program and of its child processes over the reading,
// and the words of the reading kept in the session's committed turns.
#include "HeldLecture.h"

#include "LiveAudio.h"
#include "LiveHarness.h"
#include "Scenario.h"

#include "viewmodel/AppViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace LiveAudio;

// A cgroup (v1) of the cpu controller whose quota is `share` of one core
// every 100 ms; removed once its processes have left it.
class CoreQuota {
public:
    explicit CoreQuota(double share)
        : m_path(QStringLiteral("/sys/fs/cgroup/cpu/quillorbit-held-%1").arg(getpid()))
    {
        if (!QDir().mkpath(m_path))
            return;
        m_made = write(QStringLiteral("cpu.cfs_period_us"), "100000")
            && write(QStringLiteral("cpu.cfs_quota_us"), QByteArray::number(qint64(std::lround(share * 100000))));
    }
    ~CoreQuota()
    {
        // Back to the parent group, then the group goes.
        QFile parent(QStringLiteral("/sys/fs/cgroup/cpu/cgroup.procs"));
        QFile members(m_path + QStringLiteral("/cgroup.procs"));
        if (members.open(QIODevice::ReadOnly) && parent.open(QIODevice::WriteOnly)) {
            for (const QByteArray& pid : members.readAll().split('\n')) {
                if (!pid.isEmpty()) {
                    parent.write(pid + '\n');
                    parent.flush();
                }
            }
        }
        QDir().rmdir(m_path);
    }
    bool made() const { return m_made; }
    bool hold(int pid) { return write(QStringLiteral("cgroup.procs"), QByteArray::number(pid)); }

private:
    bool write(const QString& name, const QByteArray& value)
    {
        QFile file(m_path + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') > 0 && file.flush();
    }
    QString m_path;
    bool m_made = false;
};

struct Snapshot {
    double decoder = 0;  // the recogniser's decoding threads
    double process = 0;  // every thread of this process
    double children = 0; // the processes it started (translation, tagging)
    int childCount = 0;
};

Snapshot snapshot()
{
    Snapshot now;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<ProcStat> stat = readStat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (stat && stat->name == QStringLiteral("speech-decoder"))
            now.decoder += stat->cpuSeconds;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    now.process = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const std::map<int, ProcStat> children = ownChildren();
    for (const auto& [pid, stat] : children)
        now.children += stat.cpuSeconds;
    now.childCount = int(children.size());
    return now;
}

QStringList words(const QString& text)
{
    return plainWords(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// How many of the reading's words the kept text holds, in their order (the
// longest common subsequence): a misheard word is not kept.
qsizetype keptWords(const QStringList& reading, const QStringList& kept)
{
    std::vector<qsizetype> previous(size_t(kept.size() + 1)), current(previous.size());
    for (const QString& word : reading) {
        for (qsizetype j = 1; j <= kept.size(); ++j)
            current[size_t(j)] = word == kept[j - 1] ? previous[size_t(j - 1)] + 1
                                                     : std::max(previous[size_t(j)], current[size_t(j - 1)]);
        std::swap(previous, current);
    }
    return previous.back();
}

bool check(const ::testing::AssertionResult& result)
{
    if (!result)
        std::fprintf(stderr, "%s\n", result.message());
    return bool(result);
}

} // namespace

int runHeldLecture(double share, int loops)
{
    const std::vector<int16_t> passage = lecturePassage();
    if (passage.empty() || share <= 0 || loops < 1)
        return 1;
    const double passageSeconds = double(passage.size()) / kRate;
    const int seconds = int(std::ceil(passageSeconds * loops));

    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    if (!check(live.start()) || !check(live.signIn(Scenario::uniqueEmail("held"))) || !check(live.startListening()))
        return 1;
    AppViewModel& vm = live.vm();

    CoreQuota quota(share);
    if (!quota.made() || !quota.hold(int(getpid()))) {
        std::fprintf(stderr, "no cpu cgroup to hold the program in (run as root)\n");
        return 1;
    }
    const std::map<int, ProcStat> started = ownChildren();
    for (const auto& [pid, stat] : started)
        quota.hold(pid);
    std::printf("held to %.2f of a core from listening (%zu child processes then); load average %s; "
                "passage %.1f s, played %d times\n",
                share, started.size(), qPrintable(loadAverage()), passageSeconds, loops);
    std::fflush(stdout);

    const Snapshot before = snapshot();
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    const char* sink = vm.currentAudioInputSource() == AudioInputSource::microphone ? PulseTestDaemon::microphoneFeedSink
                                                                                    : PulseTestDaemon::outputSink;
    // The speaker is not the program: the player's thread leaves the quota.
    std::atomic<double> playerCpu{0};
    std::thread player([&, server = live.daemon().serverAddress()] {
        QFile free(QStringLiteral("/sys/fs/cgroup/cpu/tasks"));
        if (!free.open(QIODevice::WriteOnly) || free.write(QByteArray::number(qint64(gettid())) + '\n') <= 0
            || !free.flush())
            failed = true;
        else
            playLooped(server, sink, passage, seconds, stop, failed);
        timespec used{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        playerCpu = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
    });
    QElapsedTimer wall;
    wall.start();
    bool saidBehind = false;
    runUntil([&] {
        saidBehind = saidBehind || vm.sessionActivity() == SessionActivity::behind;
        return stop.load();
    }, (seconds + 60) * 1000);
    stop = true;
    player.join();
    const double reading = double(wall.elapsed()) / 1000.0;
    const Snapshot played = snapshot();
    if (failed) {
        std::fprintf(stderr, "playback failed\n");
        return 1;
    }
    const size_t turnsWhenPlayed = vm.history().size();

    // "结束": what was heard is recognised within the bound, then the dialog asks.
    vm.requestStopSession();
    wall.restart();
    runUntil([&] { return vm.showsHistorySaveConfirmation() || !vm.isSessionRunning(); }, 180'000);
    const double finishing = double(wall.elapsed()) / 1000.0;
    const Snapshot ended = snapshot();

    QStringList reference;
    for (int i = 0; i < loops; ++i)
        for (const QString& sentence : kLecture)
            reference += words(sentence);
    QStringList kept;
    int translated = 0;
    for (const ConversationTurn& turn : vm.history()) {
        kept += words(turn.question);
        translated += turn.translation.trimmed().isEmpty() ? 0 : 1;
    }
    const double decoder = played.decoder - before.decoder;
    const double rest = (played.process - before.process) - decoder - playerCpu;
    const double children = played.children - before.children;
    std::printf("over the reading (%.1f s): decoder %.2f s, the rest of the program %.2f s, its %d child processes "
                "%.2f s; the decoder's share of the program's processor time %.1f %%\n",
                reading, decoder, rest, played.childCount, children, 100.0 * decoder / (decoder + rest + children));
    std::printf("finishing: %.1f s, decoder %.2f s more; the overlay said it was behind: %s; end note \"%s\"\n",
                finishing, ended.decoder - played.decoder, saidBehind ? "yes" : "no",
                qPrintable(vm.unrecognisedAtEndNote()));
    std::printf("committed turns %zu when the reading ended, %zu at the end (%d translated); words of the reading "
                "kept %lld of %lld (%.1f %%), %lld words in all\n",
                turnsWhenPlayed, vm.history().size(), translated, qlonglong(keptWords(reference, kept)),
                qlonglong(reference.size()), 100.0 * double(keptWords(reference, kept)) / double(reference.size()),
                qlonglong(kept.size()));
    std::printf("load average at the end %s\n", qPrintable(loadAverage()));
    if (vm.showsHistorySaveConfirmation())
        vm.finishStopSession(false);
    return 0;
}
