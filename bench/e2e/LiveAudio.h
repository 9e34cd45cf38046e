#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

struct pa_simple;

// What the live benchmarks share: the spoken questions and the lecture they
// play, played into a sink of a private sound server at its own pace, and
// the figures they print.
namespace LiveAudio {

constexpr int kRate = 16000;

extern const QStringList kQuestions;
extern const QStringList kLecture;

// The sample just after the last 10 ms frame louder than -40 dB of the
// sentence's peak: where the speech ends and the file's trailing silence begins.
size_t speechEnd(const std::vector<int16_t>& samples);
// Festival's voice, 16 kHz mono; empty when it cannot be synthesised.
std::vector<int16_t> sentenceSamples(const QString& sentence);
// The lecture's sentences one after the other, each with its pauses; empty
// when one cannot be synthesised.
std::vector<int16_t> lecturePassage();

// Plays 16 kHz mono into a sink of the private sound server from a thread of
// its own, with PulseAudio's default buffering (a short one underruns under load).
class SinkPlayer {
public:
    SinkPlayer(const QString& server, const char* sink);
    ~SinkPlayer();
    SinkPlayer(const SinkPlayer&) = delete;
    SinkPlayer& operator=(const SinkPlayer&) = delete;
    bool isOpen() const { return m_stream; }
    bool write(const int16_t* samples, size_t count);
    // Returns once the server has played everything written.
    bool drain();

private:
    pa_simple* m_stream = nullptr;
};

// Plays the samples into the sink from a thread of its own while the event
// loop runs; the moment the server had played them all, or none on failure.
std::optional<std::chrono::steady_clock::time_point> playToTheEnd(const QString& server, const char* sink,
                                                                  const int16_t* samples, size_t count);

// Plays `passage` into `sink`, looped for `seconds`, in pieces of 0.1 s at
// the sound server's pace; sets `failed` when playback breaks and `stop`
// once it is over (or as soon as `stop` is set from outside).
void playLooped(const QString& server, const char* sink, const std::vector<int16_t>& passage, int seconds,
                std::atomic<bool>& stop, std::atomic<bool>& failed);

// Runs the event loop as the application does (QTest::qWaitFor sleeps 10 ms
// between rounds, which would delay every queued hop) until `done` holds or
// `ms` have passed; whether it holds.
bool runUntil(const std::function<bool()>& done, int ms);
// Runs the event loop for `ms`.
void idle(int ms);

struct Stats {
    double median = 0;
    double max = 0;
};
Stats stats(std::vector<double> values);
QString loadAverage();
// A process's or thread's /proc/.../stat: its name, parent and CPU time.
struct ProcStat {
    QString name;
    int parent = 0;
    double cpuSeconds = 0;
};
std::optional<ProcStat> readStat(const QString& path);
// Every process's stat, by pid.
std::map<int, ProcStat> processStats();
// The processes this one started, directly or not, but the stand-ins for the
// machine and the backend (sound server, pactl, devserver): the translation
// and tagging pipelines a session runs.
std::map<int, ProcStat> ownChildren();
// The resident set of a process from its /proc/<pid>/statm.
double residentMegabytes(const QString& statm);

} // namespace LiveAudio
