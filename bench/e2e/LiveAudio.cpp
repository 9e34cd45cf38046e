/*
 * Turns sentences into 16 kHz samples, plays them into a PulseAudio sink and reads the processor
 * and memory figures set beside them. Playback blocks, so playToTheEnd gives it a thread and waits
 * in runUntil, which keeps the Qt event loop turning; playLooped blocks its caller and shares its
 * stop and failed flags with the other threads of a run. The process figures come from text files
 * under /proc: readStat parses one, processStats gathers them by pid and ownChildren filters that
 * snapshot. Failures come back as empty, zero or nullopt values, not exceptions.
 */
#include "LiveAudio.h"

#include "SpeechTestAudio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace LiveAudio {

// The latency run waits until the tagger finds a verb in the first entry, so that entry needs one.
// Its runs cycle through the list by modulo, so the list must not be empty.
const QStringList kQuestions = {
    QStringLiteral("what is your greatest strength"),
    QStringLiteral("why do you want to work for our company"),
    QStringLiteral("what did you learn from your last project"),
    QStringLiteral("how do you handle a difficult deadline"),
    QStringLiteral("where do you see yourself in five years"),
};

// The first sentence is also the text an interview session of the outage run warms the tagger
// with, so it too needs a verb.
const QStringList kLecture = {
    QStringLiteral("today we will study how plants turn sunlight into energy"),
    QStringLiteral("the light reactions take place in the membranes of the leaf"),
    QStringLiteral("water molecules are split and oxygen is released into the air"),
    QStringLiteral("the energy is stored in small molecules that the cell can use later"),
    QStringLiteral("in the second stage carbon dioxide is fixed into sugar"),
    QStringLiteral("this cycle was described by scientists many years ago"),
    QStringLiteral("next week we will look at how animals use the same sugar"),
    QStringLiteral("please read the second chapter before the next class"),
};

double residentMegabytes(const QString& statm)
{
    QFile file(statm);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    // The second field counts resident pages: 25600 pages of 4096 bytes give 100 MB.
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

std::optional<ProcStat> readStat(const QString& path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name is in parentheses and may hold spaces and parentheses itself.
    const QString text = QString::fromLatin1(stat.readAll());
    const qsizetype open = text.indexOf(u'(');
    const qsizetype close = text.lastIndexOf(u')');
    // Skips the parenthesis and the space, so fields[0] is the state, fields[1] the parent, and
    // fields[11] and [12] the user and system ticks. In "42 (a b) S 7 ..." close is 7, the rest
    // starts at "S", and the parent is 7.
    const QStringList fields = text.mid(close + 2).split(u' ');
    if (open < 0 || fields.size() < 13)
        return std::nullopt;
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    return ProcStat{text.mid(open + 1, close - open - 1), fields[1].toInt(),
                    (fields[11].toDouble() + fields[12].toDouble()) / ticks};
}

std::map<int, ProcStat> processStats()
{
    std::map<int, ProcStat> stats;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        // A process may exit between the listing and this read; it is then left out.
        if (const std::optional<ProcStat> stat = readStat(QStringLiteral("/proc/%1/stat").arg(pid)))
            stats[pid] = *stat;
    }
    return stats;
}

std::map<int, ProcStat> ownChildren()
{
    const std::map<int, ProcStat> stats = processStats();
    const int self = int(getpid());
    std::map<int, ProcStat> children;
    for (const auto& [pid, stat] : stats) {
        bool ours = false;
        // Climbs from the parent, so this process itself is not counted. The climb ends at pid 1
        // or at a parent absent from the snapshot, which yields 0.
        for (int p = stat.parent; p > 1 && !ours; p = stats.count(p) ? stats.at(p).parent : 0)
            ours = p == self;
        if (!ours || stat.name.startsWith(QStringLiteral("pulseaudio")) || stat.name == QStringLiteral("devserver")
            || stat.name == QStringLiteral("pactl"))
            continue;
        children[pid] = stat;
    }
    return children;
}

size_t speechEnd(const std::vector<int16_t>& samples)
{
    // Starting at 1 keeps the threshold above zero, so pure silence ends in 0, not in a match.
    int peak = 1;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    const double threshold = peak * 0.01;
    const size_t frame = kRate / 100;
    // Walks back over whole frames of 160 samples, leaving out an incomplete one at the tail: 1000
    // samples start at 960. The unsigned end stops at 0 and never wraps.
    for (size_t end = samples.size() / frame * frame; end >= frame; end -= frame) {
        double sum = 0;
        for (size_t i = end - frame; i < end; ++i)
            sum += double(samples[i]) * double(samples[i]);
        if (std::sqrt(sum / double(frame)) > threshold)
            return end;
    }
    return 0;
}

std::vector<int16_t> sentenceSamples(const QString& sentence)
{
    const QString wav = SpeechTestAudio::sentenceWav(sentence);
    return wav.isEmpty() ? std::vector<int16_t>{} : SpeechTestAudio::readWav16(wav);
}

SinkPlayer::SinkPlayer(const QString& server, const char* sink)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    int error = 0;
    // The null arguments take the default channel map and buffering. On failure the stream stays
    // null, so callers check isOpen() before they write or drain.
    m_stream = pa_simple_new(server.toUtf8().constData(), "quillorbit-bench", PA_STREAM_PLAYBACK, sink, "speech", &spec,
                             nullptr, nullptr, &error);
    if (!m_stream)
        std::fprintf(stderr, "playback stream: %s\n", pa_strerror(error));
}

SinkPlayer::~SinkPlayer()
{
    if (m_stream)
        pa_simple_free(m_stream);
}

bool SinkPlayer::write(const int16_t* samples, size_t count)
{
    int error = 0;
    return pa_simple_write(m_stream, samples, count * sizeof(int16_t), &error) == 0;
}

bool SinkPlayer::drain()
{
    int error = 0;
    return pa_simple_drain(m_stream, &error) == 0;
}

// Plays the samples into the sink from a thread of its own while the event
// loop runs; the moment the server had played them all, or none on failure.
std::optional<std::chrono::steady_clock::time_point> playToTheEnd(const QString& server, const char* sink,
                                                                  const int16_t* samples, size_t count)
{
    std::atomic<bool> played{false};
    std::atomic<bool> failed{false};
    std::chrono::steady_clock::time_point playedAt;
    std::thread player([&] {
        SinkPlayer out(server, sink);
        if (!out.isOpen() || !out.write(samples, count) || !out.drain())
            failed = true;
        // Taken on the player's thread right after the drain, so the polling interval of runUntil
        // does not add to it. It is a plain variable, read only after the join.
        playedAt = std::chrono::steady_clock::now();
        played = true;
    });
    runUntil([&] { return played.load(); }, 60000);
    // Needed even when the 60 s run out first: the thread refers to this function's locals, and
    // destroying a joinable std::thread terminates the program.
    player.join();
    if (failed)
        return std::nullopt;
    return playedAt;
}

std::vector<int16_t> lecturePassage()
{
    std::vector<int16_t> passage;
    for (const QString& sentence : kLecture) {
        const auto samples = sentenceSamples(sentence);
        if (samples.empty()) {
            std::fprintf(stderr, "could not synthesise \"%s\"\n", qPrintable(sentence));
            // Drops the sentences gathered so far, so a caller never plays a partial lecture.
            return {};
        }
        passage.insert(passage.end(), samples.begin(), samples.end());
    }
    return passage;
}

void playLooped(const QString& server, const char* sink, const std::vector<int16_t>& passage, int seconds,
                std::atomic<bool>& stop, std::atomic<bool>& failed)
{
    SinkPlayer out(server, sink);
    const size_t total = size_t(seconds) * kRate;
    const size_t piece = kRate / 10;
    size_t played = 0;
    while (played < total && !stop && !failed) {
        const size_t at = played % passage.size();
        // A piece ends early at the passage's end or at the total. A passage of 2500 samples goes
        // out as 1600, 900, 1600 and so on. The passage must not be empty, because of the modulo
        // above.
        const size_t count = std::min({piece, passage.size() - at, total - played});
        if (!out.isOpen() || !out.write(passage.data() + at, count))
            failed = true;
        played += count;
    }
    // Drains before stop is set, so threads that run until stop go on while the server still plays
    // what is buffered.
    if (!failed)
        out.drain();
    stop = true;
}

Stats stats(std::vector<double> values)
{
    if (values.empty())
        return {};
    // Sorts its own copy. For 10, 20, 40 and 100 the median is (20 + 40) / 2 = 30 and the maximum
    // 100.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.back()};
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : QString();
}

bool runUntil(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is polled on the calling thread and may run many times, so it should be cheap
    // and repeatable.
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || elapsed.elapsed() > ms)
            loop.quit();
    });
    check.start(2);
    // A condition that already holds returns without entering the loop.
    if (!done())
        loop.exec();
    // Asked once more, so a condition that holds at the time limit still counts as met.
    return done();
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace LiveAudio
