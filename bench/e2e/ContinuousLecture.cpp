// bench_e2e continuous [talks]: a lecture spoken without a pause longer than
// 0.2 s (sentences 0.2 s apart), in lecture mode English to Spanish. For
// every sentence, from its last spoken frame leaving the sink to the moment
// the view model holds it in a committed turn with its translation; beside
// it, the bare engine on the same audio: from the same frame to the first
// partial hypothesis that holds all of the sentence's words (audio time plus
// its decode time), what no recogniser-based commit can beat.
#include "ContinuousLecture.h"

#include "LiveAudio.h"
#include "LiveHarness.h"
#include "Scenario.h"
#include "SpeechTestAudio.h"

#include "speech/AudioFormat.h"
#include "speech/PocketSphinxEngine.h"
#include "viewmodel/AppViewModel.h"

#include <QElapsedTimer>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace LiveAudio;
using SteadyClock = std::chrono::steady_clock;

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QStringList words(const QString& text)
{
    return plainWords(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A misheard word ("of the leaf" as "I believe") moves where the heard words
// end in the talk by one: a turn ending that close to a sentence's end holds it.
constexpr qsizetype kAlignmentSlack = 1;

// How many of the talk's words `heard` covers from the start: the prefix of
// the talk that lies closest to it (edit distance), the longest on a tie.
qsizetype coveredWords(const QStringList& talk, const QStringList& heard)
{
    const qsizetype n = talk.size();
    const qsizetype m = heard.size();
    std::vector<int> previous(size_t(m + 1));
    std::vector<int> current(size_t(m + 1));
    for (qsizetype j = 0; j <= m; ++j)
        previous[size_t(j)] = int(j);
    qsizetype best = 0;
    int bestDistance = int(m);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j)
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1,
                                           previous[size_t(j - 1)] + (talk[i - 1] == heard[j - 1] ? 0 : 1)});
        if (current[size_t(m)] <= bestDistance) {
            bestDistance = current[size_t(m)];
            best = i;
        }
        std::swap(previous, current);
    }
    return best;
}

// When each sample leaves the sink: the playback position after each write.
struct PlaybackClock {
    std::mutex mutex;
    std::vector<std::pair<size_t, SteadyClock::time_point>> marks; // samples written, when the last of them plays
    std::optional<SteadyClock::time_point> playedAt(size_t sample)
    {
        std::lock_guard lock(mutex);
        for (const auto& [written, at] : marks)
            if (written >= sample)
                return at - std::chrono::microseconds(qint64(written - sample) * 1'000'000 / kRate);
        return std::nullopt;
    }
};

void play(const QString& server, const char* sink, const std::vector<int16_t>& samples, PlaybackClock& clock,
          std::atomic<bool>& done, std::atomic<bool>& failed)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    int error = 0;
    pa_simple* stream = pa_simple_new(server.toUtf8().constData(), "quillorbit-bench", PA_STREAM_PLAYBACK, sink,
                                      "speech", &spec, nullptr, nullptr, &error);
    if (!stream) {
        failed = true;
        done = true;
        return;
    }
    const size_t piece = kRate / 20;
    for (size_t at = 0; at < samples.size() && !failed; at += piece) {
        const size_t count = std::min(piece, samples.size() - at);
        if (pa_simple_write(stream, samples.data() + at, count * sizeof(int16_t), &error) < 0) {
            failed = true;
            break;
        }
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        std::lock_guard lock(clock.mutex);
        clock.marks.emplace_back(at + count, SteadyClock::now() + std::chrono::microseconds(latency));
    }
    if (!failed)
        pa_simple_drain(stream, &error);
    pa_simple_free(stream);
    done = true;
}

// The bare engine on the talk: for each sentence, the audio after its last
// frame until a partial (or final) hypothesis first holds all its words, plus
// the time that piece took to decode.
std::vector<double> bareEngineMs(const std::vector<int16_t>& samples, const QStringList& talk,
                                 const std::vector<qsizetype>& sentenceWordEnds, const std::vector<size_t>& endSamples)
{
    PocketSphinxProvider provider;
    auto engine = provider.create(provider.lookup(QStringLiteral("en-US")));
    const AudioFormat format{double(kRate), 1, CommonAudioFormat::Int16, true};
    std::vector<double> out(endSamples.size(), -1);
    QStringList finals;
    for (size_t offset = 0; offset < samples.size(); offset += 341) {
        const auto frames = uint32_t(std::min<size_t>(341, samples.size() - offset));
        std::vector<SpeechEngineResult> results;
        const auto before = SteadyClock::now();
        engine->acceptAudio(*copiedBuffer(AudioView{format, samples.data() + offset, frames}), results);
        const double decodeMs = msBetween(before, SteadyClock::now());
        for (const auto& r : results) {
            const QStringList heard = finals + words(r.text);
            const qsizetype covered = coveredWords(talk, heard);
            for (size_t s = 0; s < endSamples.size(); ++s)
                if (out[s] < 0 && covered >= sentenceWordEnds[s] && offset + frames >= endSamples[s])
                    out[s] = double(offset + frames - endSamples[s]) * 1000.0 / kRate + decodeMs;
            if (r.isFinal)
                finals += words(r.text);
        }
    }
    return out;
}

} // namespace

int runContinuousLecture(int talks)
{
    const double pause = 0.2;
    std::vector<double> pauseMiddles;
    const QString wav = SpeechTestAudio::passageWav(kLecture, pause, &pauseMiddles);
    const std::vector<int16_t> passage = SpeechTestAudio::readWav16(wav);
    if (passage.empty()) {
        std::fprintf(stderr, "could not synthesise the lecture\n");
        return 1;
    }
    std::vector<size_t> ends;
    for (double middle : pauseMiddles)
        ends.push_back(size_t((middle - pause / 2) * kRate));
    ends.push_back(speechEnd(passage));
    QStringList talk;
    std::vector<qsizetype> sentenceWordEnds;
    for (const QString& sentence : kLecture) {
        talk += words(sentence);
        sentenceWordEnds.push_back(talk.size());
    }

    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    if (!live.start() || !live.signIn(Scenario::uniqueEmail("continuous")) || !live.startListening()) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }
    AppViewModel& vm = live.vm();
    const char* sink = vm.currentAudioInputSource() == AudioInputSource::microphone ? PulseTestDaemon::microphoneFeedSink
                                                                                     : PulseTestDaemon::outputSink;
    std::printf("load average at start %s; %zu sentences, %.1f s, %.2f s between sentences, %d talks\n",
                qPrintable(loadAverage()), size_t(kLecture.size()), double(passage.size()) / kRate, pause, talks);
    const std::vector<double> bare = bareEngineMs(passage, talk, sentenceWordEnds, ends);

    std::vector<double> inside;  // sentences the talk goes on after
    std::vector<double> last;    // the talk's last sentence
    std::vector<double> bareInside;
    int sentencesJoined = 0;      // sentence ends inside turns
    int turnsWithoutTalk = 0;     // turns holding none of the talk's words
    int sentencesSplit = 0;       // sentences whose words lie in two turns or more
    int sentenceCount = 0;
    int turnCount = 0;
    int neverCommitted = 0;       // the run fails
    for (int run = 0; run < talks; ++run) {
        const size_t turnsBefore = vm.history().size();
        PlaybackClock clock;
        std::atomic<bool> done{false};
        std::atomic<bool> failed{false};
        std::thread player([&, server = live.daemon().serverAddress()] { play(server, sink, passage, clock, done, failed); });
        std::vector<std::optional<SteadyClock::time_point>> committed(kLecture.size());
        const auto poll = [&] {
            QStringList heard;
            const std::vector<ConversationTurn> turns = vm.history();
            for (size_t t = turnsBefore; t < turns.size(); ++t) {
                if (turns[t].translation.trimmed().isEmpty())
                    break;
                heard += words(turns[t].question);
            }
            const qsizetype covered = coveredWords(talk, heard);
            for (size_t s = 0; s < committed.size(); ++s)
                if (!committed[s] && covered + kAlignmentSlack >= sentenceWordEnds[s])
                    committed[s] = SteadyClock::now();
            return std::all_of(committed.begin(), committed.end(), [](const auto& c) { return c.has_value(); });
        };
        runUntil([&] { return poll() && done.load(); }, 120000);
        player.join();
        if (failed) {
            std::fprintf(stderr, "playback failed\n");
            return 1;
        }
        std::printf("\ntalk %d:\n", run + 1);
        for (size_t s = 0; s < committed.size(); ++s) {
            const auto played = clock.playedAt(ends[s]);
            if (!committed[s] || !played) {
                std::printf("  %zu never committed\n", s + 1);
                ++neverCommitted;
                continue;
            }
            const double ms = msBetween(*played, *committed[s]);
            if (bare[s] >= 0)
                std::printf("  sentence %zu: %7.0f ms  (bare engine %5.0f ms)\n", s + 1, ms, bare[s]);
            else
                std::printf("  sentence %zu: %7.0f ms  (bare engine never held it)\n", s + 1, ms);
            if (s + 1 < committed.size()) {
                inside.push_back(ms);
                if (bare[s] >= 0)
                    bareInside.push_back(bare[s]);
            } else {
                last.push_back(ms);
            }
        }
        // Where each turn ends in the talk (its words and the turns' before
        // it, aligned with the talk): a sentence end inside a turn joins two
        // sentences, a turn's end inside a sentence splits it.
        const std::vector<ConversationTurn> turns = vm.history();
        QStringList heard;
        qsizetype turnStart = 0;
        std::vector<bool> split(sentenceWordEnds.size(), false);
        for (size_t t = turnsBefore; t < turns.size(); ++t) {
            ++turnCount;
            heard += words(turns[t].question);
            const qsizetype turnEnd = coveredWords(talk, heard);
            qsizetype sentenceStart = 0;
            for (size_t s = 0; s < sentenceWordEnds.size(); ++s) {
                const qsizetype sentenceEnd = sentenceWordEnds[s];
                sentencesJoined += turnStart + kAlignmentSlack < sentenceEnd && sentenceEnd + kAlignmentSlack < turnEnd;
                if (sentenceStart + kAlignmentSlack < turnEnd && turnEnd + kAlignmentSlack < sentenceEnd)
                    split[s] = true;
                sentenceStart = sentenceEnd;
            }
            turnsWithoutTalk += turnEnd <= turnStart;
            std::printf("  turn: %s\n", qPrintable(turns[t].question));
            turnStart = std::max(turnStart, turnEnd);
        }
        sentencesSplit += int(std::count(split.begin(), split.end(), true));
        sentenceCount += int(sentenceWordEnds.size());
        idle(2000); // the talk's utterance is over before the next begins
    }
    const auto line = [](const char* name, const std::vector<double>& v) {
        const Stats s = stats(v);
        std::printf("  %-58s median %7.0f ms   max %7.0f ms  (%zu)\n", name, s.median, s.max, v.size());
    };
    std::printf("\nload average at end %s\n", qPrintable(loadAverage()));
    line("last spoken frame -> committed, translated turn (talk goes on)", inside);
    line("  the bare engine's hypothesis holding the sentence", bareInside);
    line("the talk's last sentence (silence after it)", last);
    std::printf("  turns %d for %d sentences: sentences split across turns %d, sentences joined to the next in "
                "one turn %d, turns holding none of the talk's words %d\n",
                turnCount, sentenceCount, sentencesSplit, sentencesJoined, turnsWithoutTalk);
    vm.requestStopSession();
    if (vm.isFinishingHeardSpeech())
        vm.requestStopSession(); // ends with what is shown, as before
    if (vm.showsHistorySaveConfirmation())
        vm.finishStopSession(false);
    return inside.empty() || neverCommitted > 0 ? 1 : 0;
}
