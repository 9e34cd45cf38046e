// Speed and memory of on-device recognition on this machine:
//  - real-time factor of pocketsphinx (decode time / audio time),
//  - latency from the end of speech to the final result,
//  - main-thread time per delivered event,
//  - memory over a 10-minute stream through conversion and decoding,
//  - the sentence stage: the word gaps that chose its pause threshold, and
//    its cost per final result against the engine's decode time.
#include "SpeechFakes.h"
#include "SpeechTestAudio.h"

#include "speech/AudioConverter.h"
#include "speech/LocalSpeechRecognizer.h"
#include "speech/SentenceStage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "BenchBrief.h"
#include "BenchEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace {

const QString kSentence = QStringLiteral("please tell me about your research project");

std::vector<int16_t> sentenceSamples()
{
    static const std::vector<int16_t> samples = SpeechTestAudio::readWav16(SpeechTestAudio::sentenceWav(kSentence));
    return samples;
}

// The engine, or none when it did not load: the case then stops with the
// error, and the run goes on with the next case.
std::unique_ptr<SpeechEngine> englishEngine(benchmark::State& state)
{
    try {
        return englishBenchEngine();
    } catch (const SpeechEngineError& error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}

void feed(SpeechEngine& engine, const std::vector<int16_t>& samples, std::vector<SpeechEngineResult>& results,
          size_t chunk = 341)
{
    const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
    for (size_t offset = 0; offset < samples.size(); offset += chunk) {
        const uint32_t frames = uint32_t(std::min(chunk, samples.size() - offset));
        auto buffer = copiedBuffer(AudioView{format, samples.data() + offset, frames});
        engine.acceptAudio(*buffer, results);
    }
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Decode time over audio time, in 21 ms pieces as capture delivers them.
void BM_RealTimeFactor(benchmark::State& state)
{
    const auto samples = sentenceSamples();
    auto engine = englishEngine(state);
    if (!engine)
        return;
    double audioSeconds = 0;
    for (auto _ : state) {
        std::vector<SpeechEngineResult> results;
        feed(*engine, samples, results);
        engine->finish(results);
        audioSeconds += double(samples.size()) / 16000.0;
        benchmark::DoNotOptimize(results);
    }
    state.counters["audio_s"] = benchmark::Counter(audioSeconds);
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(briefOr(5));

// From the last spoken sample to the final result: the engine's silence
// hang-over (audio time) plus the decode time of the closing pieces.
void BM_EndOfSpeechToFinal(benchmark::State& state)
{
    const auto samples = sentenceSamples();
    const size_t trailing = size_t(1.2 * 16000); // the test audio's silence after the speech
    const std::vector<int16_t> speech(samples.begin(), samples.end() - long(trailing));
    const std::vector<int16_t> silence(samples.end() - long(trailing), samples.end());
    double hangOverMs = 0;
    double computeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = englishEngine(state);
        if (!engine)
            break;
        std::vector<SpeechEngineResult> results;
        feed(*engine, speech, results);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const AudioFormat format{16000.0, 1, CommonAudioFormat::Int16, true};
        size_t offset = 0;
        bool final = false;
        while (offset < silence.size() && !final) {
            const uint32_t frames = uint32_t(std::min<size_t>(341, silence.size() - offset));
            auto buffer = copiedBuffer(AudioView{format, silence.data() + offset, frames});
            std::vector<SpeechEngineResult> out;
            engine->acceptAudio(*buffer, out);
            offset += frames;
            final = std::any_of(out.begin(), out.end(), [](const auto& r) { return r.isFinal; });
        }
        computeMs += double(timer.nsecsElapsed()) / 1e6;
        hangOverMs += double(offset) / 16.0;
    }
    state.counters["silence_until_final_ms"] = benchmark::Counter(hangOverMs / double(state.iterations()));
    state.counters["decode_ms"] = benchmark::Counter(computeMs / double(state.iterations()));
}
BENCHMARK(BM_EndOfSpeechToFinal)->Unit(benchmark::kMillisecond)->Iterations(briefOr(3));

// Main-thread work per delivered event: a scripted engine reports on every
// 1024-frame fragment; the time spent in the main loop is divided by the
// events that reached the handler.
void BM_MainThreadTimePerEvent(benchmark::State& state)
{
    auto engines = std::make_shared<FakeEngineProvider>();
    engines->models.insert(QStringLiteral("en-US"), FakeEngineProvider::model(true));
    engines->script = [](int n, double seconds, std::vector<SpeechEngineResult>& out) {
        out.push_back({QStringLiteral("word %1").arg(n), n % 10 == 9, {{QStringLiteral("word"), seconds, 0.02}}});
    };
    LocalSpeechRecognizer::Dependencies deps;
    deps.engines = engines;
    deps.permissions = std::make_shared<FakePermissionProvider>();
    deps.capture = std::make_shared<FakeCaptureBackend>();
    LocalSpeechRecognizer recognizer(deps);
    qint64 events = 0;
    qint64 mainNs = 0;
    for (auto _ : state) {
        waitTask(recognizer.start(QStringLiteral("en-US"), AudioInputSource::systemAudio,
                                  [&events](const SpeechEvent&) { ++events; }));
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 1000) {
            QElapsedTimer busy;
            busy.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            mainNs += busy.nsecsElapsed();
            usleep(1000); // fixed-wait: the main loop idles between turns, so only its work is timed
        }
        recognizer.stop();
    }
    state.counters["events"] = benchmark::Counter(double(events));
    state.counters["main_us_per_event"] = benchmark::Counter(events ? double(mainNs) / 1e3 / double(events) : 0);
}
BENCHMARK(BM_MainThreadTimePerEvent)->Unit(benchmark::kMillisecond)->Iterations(briefOr(2));

// Ten minutes (ten seconds in brief) of 48 kHz stereo capture fragments, converted and decoded;
// resident memory before and after.
void BM_MemoryOverTenMinuteStream(benchmark::State& state)
{
    const auto sentence = sentenceSamples();
    for (auto _ : state) {
        auto engine = englishEngine(state);
        if (!engine)
            break;
        BufferConverter converter(AudioFormat{16000.0, 1, CommonAudioFormat::Int16, true});
        const AudioFormat capture{48000.0, 2, CommonAudioFormat::Float32, true};
        std::vector<float> fragment(1024 * 2);
        const double startMb = residentMegabytes();
        double peakMb = startMb;
        const uint64_t totalFrames = uint64_t(48000) * (benchBrief() ? 10 : 600);
        uint64_t position = 0;
        std::vector<SpeechEngineResult> results;
        while (position < totalFrames) {
            // The sentence (upsampled by repetition) over and over.
            for (size_t i = 0; i < 1024; ++i) {
                const size_t index = size_t((position + i) / 3) % sentence.size();
                fragment[2 * i] = fragment[2 * i + 1] = float(sentence[index]) / 32768.0f;
            }
            auto view = copiedBuffer(AudioView{capture, fragment.data(), 1024});
            if (auto converted = converter.convert(*view))
                engine->acceptAudio(*converted, results);
            position += 1024;
            if (position % (48000 * 30) < 1024) {
                peakMb = std::max(peakMb, residentMegabytes());
                results.clear();
            }
        }
        state.counters["rss_start_mb"] = benchmark::Counter(startMb);
        state.counters["rss_peak_mb"] = benchmark::Counter(peakMb);
        state.counters["rss_end_mb"] = benchmark::Counter(residentMegabytes());
    }
}
BENCHMARK(BM_MemoryOverTenMinuteStream)->Unit(benchmark::kSecond)->Iterations(1);

std::vector<int16_t> passage(const QStringList& sentences, double pause, std::vector<double>& pauses)
{
    return SpeechTestAudio::readWav16(SpeechTestAudio::passageWav(sentences, pause, &pauses));
}

// Everything the engine recognises in the audio, to the end of the stream.
std::vector<SpeechEngineResult> recognised(SpeechEngine& engine, const std::vector<int16_t>& samples)
{
    std::vector<SpeechEngineResult> results;
    feed(engine, samples, results);
    engine.finish(results);
    return results;
}

const QStringList kLecture = {
    QStringLiteral("the meeting starts at nine in the morning"),
    QStringLiteral("please tell me about your research project"),
    QStringLiteral("can you explain the main result of your thesis"),
    QStringLiteral("today we look at the history of the city"),
    QStringLiteral("the experiment took three weeks to finish"),
    QStringLiteral("who did you work with"),
    QStringLiteral("the results were better than we expected"),
    QStringLiteral("how would you improve the design"),
};

// The gaps between recognised words inside sentences and at the pauses
// between them, for sentence pauses of 0.3, 0.4 and 0.5 s: the threshold
// must lie above the first and below the second.
void BM_SentencePauseGaps(benchmark::State& state)
{
    const double pause = double(state.range(0)) / 1000.0;
    std::vector<double> pauses;
    const auto samples = passage(kLecture, pause, pauses);
    double insideMax = 0;
    double pauseMin = 1e9;
    int pausesSeen = 0;
    for (auto _ : state) {
        const auto engine = englishEngine(state);
        if (!engine)
            break;
        for (const auto& result : recognised(*engine, samples)) {
            if (!result.isFinal)
                continue;
            for (size_t i = 1; i < result.words.size(); ++i) {
                const double end = result.words[i - 1].startSeconds + result.words[i - 1].durationSeconds;
                const double next = result.words[i].startSeconds;
                // In whole frames of 10 ms, as the engine times words: adjacent words' gap is 0, not 1.8e-15.
                const double gap = std::round((next - end) * 100) / 100;
                const bool atPause = std::any_of(pauses.begin(), pauses.end(),
                                                 [&](double mid) { return mid > end - 0.2 && mid < next + 0.2; });
                if (atPause) {
                    pauseMin = std::min(pauseMin, gap);
                    ++pausesSeen;
                } else {
                    insideMax = std::max(insideMax, gap);
                }
            }
        }
    }
    state.counters["inside_gap_max_s"] = benchmark::Counter(insideMax);
    // Where the engine ended an utterance at every pause, no pause lies between two words of one result.
    if (pausesSeen > 0)
        state.counters["pause_gap_min_s"] = benchmark::Counter(pauseMin);
    state.counters["pauses_inside_utterances"] = benchmark::Counter(double(pausesSeen));
}
BENCHMARK(BM_SentencePauseGaps)->Arg(300)->Arg(400)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// The stage's cost per final result as a share of the engine's decode time
// of the same audio (sentences with 0.4 s pauses, which the engine hears as
// few long utterances).
void BM_SentenceStageAgainstDecode(benchmark::State& state)
{
    std::vector<double> pauses;
    const auto samples = passage(kLecture, 0.4, pauses);
    const SentenceStage stage;
    double decodeNs = 0;
    double stageNs = 0;
    double finals = 0;
    for (auto _ : state) {
        auto engine = englishEngine(state);
        if (!engine)
            break;
        QElapsedTimer decode;
        decode.start();
        const std::vector<SpeechEngineResult> results = recognised(*engine, samples);
        decodeNs += double(decode.nsecsElapsed());
        constexpr int repeats = 200;
        QElapsedTimer punctuate;
        punctuate.start();
        for (int r = 0; r < repeats; ++r) {
            for (const auto& result : results) {
                if (result.isFinal)
                    benchmark::DoNotOptimize(stage.apply(result));
            }
        }
        stageNs += double(punctuate.nsecsElapsed()) / repeats;
        finals += double(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.isFinal; }));
    }
    state.counters["finals"] = benchmark::Counter(finals / double(state.iterations()));
    state.counters["decode_ms_per_final"] = benchmark::Counter(decodeNs / 1e6 / finals);
    state.counters["stage_us_per_final"] = benchmark::Counter(stageNs / 1e3 / finals);
    state.counters["ratio"] = benchmark::Counter(stageNs / decodeNs);
}
BENCHMARK(BM_SentenceStageAgainstDecode)->Unit(benchmark::kMillisecond)->Iterations(briefOr(3));

} // namespace
