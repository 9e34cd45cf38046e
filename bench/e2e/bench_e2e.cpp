// The assembled application, headless, in real time (the end-to-end
// harness: production services, a private sound server, the stand-in backend).
//
//   bench_e2e latency [runs]     spoken interview questions: from the end of
//                                the speech to the first answer piece shown,
//                                in its parts, beside the bare engine's own
//                                end-of-utterance on the same audio; then a
//                                question said while paused, which must not
//                                be heard, and one after the resume
//   bench_e2e lecture [seconds]  a synthetic lecture (default 600 s): resident
//                                memory and CPU sampled over time; the app's
//                                decoder thread beside the bare engine fed the
//                                same audio in real time on a thread of its own
//   bench_e2e continuous [talks] a lecture without pauses longer than 0.2 s
//                                (default 3 talks of eight sentences): from
//                                each sentence's last spoken frame to its
//                                committed, translated turn
//   bench_e2e outages [count] [seconds] [mode]
//                                a session (lecture by default; interview, pre
//                                or drama) hearing the lecture, whose sound
//                                server is stopped and started `count` times
//                                (default 5), away and listening `seconds` each
//                                (default 30): resident memory after each
//                                recovery beside before the first outage and
//                                beside a control (the same session listening
//                                as long without the outages, in a process of
//                                its own beside it), CPU while away beside
//                                listening
//   bench_e2e early [sentences]  interview mode, statements and questions one
//                                at a time by a synthetic and a recorded human
//                                voice (default 12 each): answers requested
//                                before the speaker finished, sentences answered
//                                in parts or again, turns holding a translation
//                                not of their own text
//
// Drama's subtitles drawn by the program beside a headless session are the
// screen-level benchmark's (bench_screen --gtest_filter='*Drama*').
//
// Every moment is read from the monotonic clock (steady_clock) at the roles
// the view model already talks through; nothing in the product is changed.
// Each session ends as "结束" ends it: the run fails when the recogniser was
// not asked to finish what it heard.
#include "ContinuousLecture.h"
#include "HeldLecture.h"
#include "LiveAudio.h"
#include "LiveHarness.h"
#include "Scenario.h"
#include "SpeechTestAudio.h"
#include "Talks.h"
#include "TestEnvironment.h"

#include "backend/LLMProvider.h"
#include "speech/AudioFormat.h"
#include "speech/PocketSphinxEngine.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/LexicalTagger.h"
#include "viewmodel/Services.h"
#include "viewmodel/SpeechRecognition.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace {

using namespace LiveAudio;
using Clock = std::chrono::steady_clock;
using Moment = std::optional<Clock::time_point>;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- Probes on the view model's roles --------------------------------------

struct Probe {
    struct Transcript {
        Clock::time_point at;
        bool isFinal = false;
        QString text;
    };
    std::vector<Transcript> transcripts;
    std::vector<Clock::time_point> requests; // streamAnswer called
    QStringList questions;                    // the question of each request
    std::vector<Clock::time_point> streamsOpen; // "started": the response's status line and headers read
    QString runtimeLogPath;
    // The recogniser behind the probe: what it has not recognised yet.
    const SpeechRecognition* recognition = nullptr;
    int fellBehind = 0; // the catch-up began
    int finishesAsked = 0; // the end asked the recogniser to finish what it heard
    int finished = 0;      // and it did
};

class TimedRecognition final : public SpeechRecognition {
public:
    TimedRecognition(std::unique_ptr<SpeechRecognition> inner, std::shared_ptr<Probe> probe)
        : m_inner(std::move(inner)), m_probe(std::move(probe))
    {
        m_probe->recognition = m_inner.get();
    }
    QCoro::Task<PermissionAudit> currentPermissionAudit(QString locale) override
    {
        return m_inner->currentPermissionAudit(std::move(locale));
    }
    QCoro::Task<> start(QString locale, AudioInputSource source, EventHandler onEvent) override
    {
        return m_inner->start(std::move(locale), source, timed(std::move(onEvent)));
    }
    QCoro::Task<> restart(QString locale, AudioInputSource source, EventHandler onEvent) override
    {
        return m_inner->restart(std::move(locale), source, timed(std::move(onEvent)));
    }
    void stop() override { m_inner->stop(); }
    void stopAtQuit() override { m_inner->stopAtQuit(); }
    // The end of a session drains what was heard through the events above,
    // a pause reaches the recogniser, and its catch-up shows.
    bool finishHeard(std::function<void()> onFinished) override
    {
        const bool finishing = m_inner->finishHeard([probe = m_probe, onFinished = std::move(onFinished)] {
            ++probe->finished;
            if (onFinished)
                onFinished();
        });
        m_probe->finishesAsked += finishing;
        return finishing;
    }
    void pauseCapture(bool paused) override { m_inner->pauseCapture(paused); }
    double undecodedAudioSeconds() const override { return m_inner->undecodedAudioSeconds(); }
    void setBacklogHandler(std::function<void(bool behind)> handler) override
    {
        m_inner->setBacklogHandler([probe = m_probe, handler = std::move(handler)](bool behind) {
            probe->fellBehind += behind;
            if (handler)
                handler(behind);
        });
    }
    // The view model reads these to tell a late decoder or a stalled
    // microphone from a silent speaker: without them every late partial
    // would read as a pause.
    double capturedAudioSeconds() const override { return m_inner->capturedAudioSeconds(); }
    std::optional<double> decodedAudioSeconds() const override { return m_inner->decodedAudioSeconds(); }
    QCoro::Task<PermissionRequestResult> requestPermission(PermissionKind kind) override
    {
        return m_inner->requestPermission(kind);
    }
    bool permissionChangeNeedsRestart() const override { return m_inner->permissionChangeNeedsRestart(); }
    QCoro::Task<> installSpeechAssets(QString locale) override
    {
        return m_inner->installSpeechAssets(std::move(locale));
    }

private:
    EventHandler timed(EventHandler onEvent) const
    {
        return [probe = m_probe, onEvent = std::move(onEvent)](const SpeechEvent& event) {
            if (event.kind() == SpeechEvent::Kind::transcript)
                probe->transcripts.push_back({Clock::now(), event.update().isFinal, event.update().text});
            onEvent(event);
        };
    }

    std::unique_ptr<SpeechRecognition> m_inner;
    std::shared_ptr<Probe> m_probe;
};

class TimedProvider final : public LLMProvider {
public:
    TimedProvider(std::shared_ptr<LLMProvider> inner, std::shared_ptr<Probe> probe)
        : m_inner(std::move(inner)), m_probe(std::move(probe))
    {
    }
    LLMProviderKind kind() const override { return m_inner->kind(); }
    FastModelPreset model() const override { return m_inner->model(); }
    QCoro::Task<PreparedSessionContext> prepareSession(LLMPreparationRequest request,
                                                       std::optional<CancelToken> cancel) override
    {
        return m_inner->prepareSession(std::move(request), std::move(cancel));
    }
    QCoro::Task<QString> sendQuestion(LLMQuestionRequest request, std::optional<CancelToken> cancel) override
    {
        return m_inner->sendQuestion(std::move(request), std::move(cancel));
    }
    QCoro::Task<LectureSummaryResult> generateLectureSummary(LLMLectureSummaryRequest request,
                                                             std::optional<CancelToken> cancel) override
    {
        return m_inner->generateLectureSummary(std::move(request), std::move(cancel));
    }
    QCoro::Task<> streamAnswer(LLMQuestionRequest request, EventHandler onEvent,
                               std::optional<CancelToken> cancel) override
    {
        m_probe->requests.push_back(Clock::now());
        m_probe->questions.append(request.currentQuestion);
        // Lives in the stream's frame as long as the stream reads on.
        EventHandler timed = [probe = m_probe, onEvent = std::move(onEvent)](LLMAnswerStreamEvent event) {
            if (event.kind == LLMAnswerStreamEvent::Kind::started)
                probe->streamsOpen.push_back(Clock::now());
            return onEvent(std::move(event));
        };
        return m_inner->streamAnswer(std::move(request), std::move(timed), std::move(cancel));
    }
    void cancelRequest() override { m_inner->cancelRequest(); }

private:
    std::shared_ptr<LLMProvider> m_inner;
    std::shared_ptr<Probe> m_probe;
};

// The production services with the probes around the recogniser and the
// answer clients; the tagger is kept visible so the bench can wait until it is warm.
std::function<void(Services&)> instrument(const std::shared_ptr<Probe>& probe, LexicalTagger** tagger)
{
    return [probe, tagger](Services& services) {
        probe->runtimeLogPath = services.identity.runtimeLogPath;
        services.speechRecognizer = std::make_unique<TimedRecognition>(std::move(services.speechRecognizer), probe);
        auto make = services.makeLLMProvider;
        services.makeLLMProvider = [make, probe](const QString& url, const RemoteAuthenticationConfiguration& config) {
            return std::shared_ptr<LLMProvider>(std::make_shared<TimedProvider>(make(url, config), probe));
        };
        if (tagger)
            *tagger = services.lexicalTagger.get();
    };
}

// ---- The bare engine -------------------------------------------------------

std::unique_ptr<SpeechEngine> englishEngine()
{
    PocketSphinxProvider provider;
    return provider.create(provider.lookup(QStringLiteral("en-US")));
}

void feed(SpeechEngine& engine, const int16_t* samples, size_t count, std::vector<SpeechEngineResult>& results)
{
    const AudioFormat format{double(kRate), 1, CommonAudioFormat::Int16, true};
    for (size_t offset = 0; offset < count; offset += 341) {
        const auto frames = uint32_t(std::min<size_t>(341, count - offset));
        auto buffer = copiedBuffer(AudioView{format, samples + offset, frames});
        engine.acceptAudio(*buffer, results);
    }
}

// The engine alone on the same audio, in capture-sized pieces: the speech,
// then silence piece by piece until the final result. As if in real time:
// the silence it needed (audio time) plus the decoding of the closing piece.
struct RawEndOfUtterance {
    double silenceMs = 0;
    double closingDecodeMs = 0;
    double total() const { return silenceMs + closingDecodeMs; }
};

RawEndOfUtterance rawOnce(const std::vector<int16_t>& samples, size_t end)
{
    auto engine = englishEngine();
    std::vector<SpeechEngineResult> results;
    feed(*engine, samples.data(), end, results);
    const std::vector<int16_t> silence(size_t(3 * kRate), 0);
    const AudioFormat format{double(kRate), 1, CommonAudioFormat::Int16, true};
    RawEndOfUtterance raw;
    for (size_t offset = 0; offset < silence.size(); offset += 341) {
        auto buffer = copiedBuffer(AudioView{format, silence.data() + offset, 341});
        std::vector<SpeechEngineResult> out;
        const auto before = Clock::now();
        engine->acceptAudio(*buffer, out);
        raw.closingDecodeMs = msBetween(before, Clock::now());
        raw.silenceMs = double(offset + 341) * 1000.0 / kRate;
        if (std::any_of(out.begin(), out.end(), [](const auto& r) { return r.isFinal; }))
            return raw;
    }
    return {-1, -1};
}

// The median of three passes: the machine is shared.
RawEndOfUtterance rawEndOfUtterance(const std::vector<int16_t>& samples, size_t end)
{
    std::vector<RawEndOfUtterance> passes;
    for (int i = 0; i < 3; ++i)
        passes.push_back(rawOnce(samples, end));
    std::sort(passes.begin(), passes.end(), [](const auto& a, const auto& b) { return a.total() < b.total(); });
    return passes[1];
}

// ---- Figures ---------------------------------------------------------------

// The triggers of the answers started, in order, from the runtime log.
QStringList answerTriggers(const QString& logPath)
{
    QFile file(logPath);
    QStringList triggers;
    if (!file.open(QIODevice::ReadOnly))
        return triggers;
    static const QRegularExpression line(QStringLiteral("start streaming trigger=(\\w+)"));
    auto it = line.globalMatch(QString::fromUtf8(file.readAll()));
    while (it.hasNext())
        triggers.append(it.next().captured(1));
    return triggers;
}

// A step of the set-up; its failure is printed.
bool check(const ::testing::AssertionResult& result)
{
    if (!result)
        std::fprintf(stderr, "%s\n", result.message());
    return bool(result);
}

// The sink whose sound the session's audio source captures.
const char* capturedSink(AppViewModel& vm)
{
    return vm.currentAudioInputSource() == AudioInputSource::microphone ? PulseTestDaemon::microphoneFeedSink
                                                                        : PulseTestDaemon::outputSink;
}

// Ends the session as "结束" does and waits for the end: capture stops, the
// recogniser finishes what it heard, and the session asks to be kept. False,
// printed, when the recogniser was not asked to finish (the end never reached
// it); how the end went is printed: finished, or cut at the end's bound when
// a starved decoder was far behind.
bool endSession(AppViewModel& vm, const Probe& probe)
{
    const int asked = probe.finishesAsked;
    const int finished = probe.finished;
    QElapsedTimer wall;
    wall.start();
    vm.requestStopSession();
    const bool reached = probe.finishesAsked > asked && vm.isFinishingHeardSpeech();
    if (!reached) {
        std::fprintf(stderr, "the end did not ask the recogniser to finish what it heard\n");
    } else {
        runUntil([&] { return !vm.isFinishingHeardSpeech(); }, 120000);
        if (probe.finished > finished)
            std::printf("the end: what was heard recognised, committed and translated in %lld ms\n",
                        qlonglong(wall.elapsed()));
        else
            std::printf("the end: cut after %lld ms, before the recogniser finished (status %s; %s)\n",
                        qlonglong(wall.elapsed()), qPrintable(vm.runtimeStatusText()),
                        qPrintable(vm.sessionEndNote()));
    }
    if (vm.isFinishingHeardSpeech())
        vm.requestStopSession(); // ends with what is shown
    if (vm.showsHistorySaveConfirmation())
        vm.finishStopSession(false);
    return reached;
}

// ---- Latency ---------------------------------------------------------------

// The share of the words of `a` that `b` holds too.
double sharedWords(const QString& a, const QString& b)
{
    const QStringList wa = plainWords(a).split(u' ', Qt::SkipEmptyParts);
    const QStringList wb = plainWords(b).split(u' ', Qt::SkipEmptyParts);
    if (wa.isEmpty())
        return wb.isEmpty() ? 1.0 : 0.0;
    int shared = 0;
    for (const QString& w : wa)
        shared += wb.contains(w);
    return double(shared) / double(wa.size());
}

// A pause as the overlay's button makes it: `paused` said while paused never
// reaches the recogniser's results, and `resumed`, said after the resume,
// does. False, printed, otherwise.
bool pauseHoldsBack(AppViewModel& vm, const QString& server, const char* sink, const Probe& probe,
                    const QString& paused, const QString& resumed)
{
    std::vector<int16_t> unheard = sentenceSamples(paused);
    std::vector<int16_t> heard = sentenceSamples(resumed);
    if (unheard.empty() || heard.empty()) {
        std::fprintf(stderr, "could not synthesise the pause's questions\n");
        return false;
    }
    // A second of silence after it, so that what capture still brings of
    // the speech comes before the resume.
    unheard.insert(unheard.end(), size_t(kRate), 0);
    const size_t from = probe.transcripts.size();
    vm.toggleSessionPause();
    if (!vm.isSessionPaused()) {
        std::fprintf(stderr, "the session did not pause\n");
        return false;
    }
    if (!playToTheEnd(server, sink, unheard.data(), unheard.size()))
        return false;
    vm.toggleSessionPause();
    const std::optional<Clock::time_point> played = playToTheEnd(server, sink, heard.data(), speechEnd(heard));
    if (!played)
        return false;
    // The resumed question's final result ends the wait: whatever the
    // recogniser made of the paused one came before it.
    const auto finalAfter = [&] {
        for (size_t i = from; i < probe.transcripts.size(); ++i)
            if (probe.transcripts[i].isFinal && probe.transcripts[i].at >= *played)
                return true;
        return false;
    };
    if (!runUntil(finalAfter, 30000)) {
        std::fprintf(stderr, "the question after the resume was not heard\n");
        return false;
    }
    for (size_t i = from; i < probe.transcripts.size(); ++i)
        if (sharedWords(paused, probe.transcripts[i].text) >= 0.5) {
            std::fprintf(stderr, "said while paused, heard: \"%s\"\n", qPrintable(probe.transcripts[i].text));
            return false;
        }
    std::printf("the pause: \"%s\" said while paused not heard; \"%s\" after the resume heard\n",
                qPrintable(paused), qPrintable(resumed));
    return true;
}

struct LatencyRun {
    QString question;
    QString heard;
    QString trigger;
    size_t request = 0; // which answer request of the session
    double finalMs = 0; // end of speech played -> final result reaches the view model
    double readinessMs = 0; // final result -> answer request sent
    double firstByteMs = 0; // request -> response status and headers read
    double appliedMs = 0; // first byte -> first answer piece applied
    RawEndOfUtterance raw;
    double total() const { return finalMs + readinessMs + firstByteMs + appliedMs; }
};

// Interview mode English to Spanish, prepared from a resume, listening, with
// the tagger's English chain warm (as after a while in the app).
bool startInterview(LiveHarness& live, const std::shared_ptr<Probe>& probe, const QString& warmText)
{
    LexicalTagger* tagger = nullptr;
    if (!check(live.start(instrument(probe, &tagger))) || !check(live.signIn(Scenario::uniqueEmail("bench"))))
        return false;
    AppViewModel& vm = live.vm();
    live.setPickedFiles({live.writeMaterial(QStringLiteral("resume.txt"),
                                            "Ana Lopez\nRobotics engineer. Built a gripper that sorts parts.\n")});
    vm.importInterviewResumeDocument();
    if (!check(live.waitFor([&] { return !vm.isInterviewMaterialProcessing(); }, "the resume")))
        return false;
    vm.prepareCurrentModeSession();
    if (!check(live.waitFor([&] { return vm.interviewPreparationState() != PreparationStageState::preparing; },
                            "the preparation")))
        return false;
    if (!check(live.startListening()))
        return false;
    return !tagger
        || check(live.waitFor(
            [&] {
                const auto words = tagger->tagWords(warmText);
                return std::any_of(words.begin(), words.end(), [](const LexicalWord& w) { return w.isVerb; });
            },
            "the tagger to warm up", 60000));
}

int runLatency(int runs)
{
    const std::vector<QString> questions(kQuestions.begin(), kQuestions.end());
    std::vector<std::vector<int16_t>> audio;
    std::vector<size_t> ends;
    for (const QString& q : questions) {
        audio.push_back(sentenceSamples(q));
        if (audio.back().empty()) {
            std::fprintf(stderr, "could not synthesise \"%s\"\n", qPrintable(q));
            return 1;
        }
        ends.push_back(speechEnd(audio.back()));
    }

    auto probe = std::make_shared<Probe>();
    LiveHarness live(Scenario::preferences(AppMode::interview, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    if (!startInterview(live, probe, questions[0]))
        return 1;
    AppViewModel& vm = live.vm();

    std::optional<Clock::time_point> applied;
    QObject::connect(&vm, &AppViewModel::answerStatusTextChanged, [&] {
        if (!applied && vm.answerStatusText() == QStringLiteral("正在流式生成回答"))
            applied = Clock::now();
    });

    const char* sink = capturedSink(vm);
    const QString server = live.daemon().serverAddress();
    std::vector<LatencyRun> measured;
    int failures = 0; // questions left unanswered: the run fails
    // Run 0 warms the translation and answer paths and is not counted.
    for (int run = 0; run <= runs; ++run) {
        const size_t index = size_t(run) % questions.size();
        const size_t transcriptsBefore = probe->transcripts.size();
        const size_t requestsBefore = probe->requests.size();
        const size_t turnsBefore = vm.history().size();
        applied.reset();

        const std::optional<Clock::time_point> played = playToTheEnd(server, sink, audio[index].data(), ends[index]);
        if (!played) {
            std::fprintf(stderr, "playback failed\n");
            return 1;
        }
        const Clock::time_point playedAt = *played;
        const bool answered = runUntil([&] { return applied.has_value(); }, 20000);
        // The answer completes and its turn is recorded before the next question.
        live.waitFor([&] { return vm.history().size() > turnsBefore && !vm.isAnswerStreaming(); }, "the turn", 20000);
        idle(300);
        if (!answered || probe->requests.size() == requestsBefore) {
            std::fprintf(stderr, "run %d: no answer (heard \"%s\")\n", run, qPrintable(vm.transcript().right(80)));
            ++failures;
            continue;
        }
        LatencyRun r;
        r.question = questions[index];
        // The bare engine on the same audio beside it, under the same load.
        r.raw = rawEndOfUtterance(audio[index], ends[index]);
        r.request = requestsBefore;
        const Clock::time_point requestAt = probe->requests[requestsBefore];
        if (probe->streamsOpen.size() <= requestsBefore) {
            std::fprintf(stderr, "run %d: the answer's stream never opened\n", run);
            ++failures;
            continue;
        }
        const Clock::time_point openAt = probe->streamsOpen[requestsBefore];
        // The recogniser's final result for this sentence: the first after the speech ended.
        std::optional<Clock::time_point> finalAt;
        for (size_t i = transcriptsBefore; i < probe->transcripts.size(); ++i)
            if (probe->transcripts[i].isFinal && probe->transcripts[i].at >= playedAt) {
                finalAt = probe->transcripts[i].at;
                r.heard = probe->transcripts[i].text;
                break;
            }
        if (!finalAt) {
            std::fprintf(stderr, "run %d: no final result\n", run);
            ++failures;
            continue;
        }
        r.finalMs = msBetween(playedAt, *finalAt);
        r.readinessMs = msBetween(*finalAt, requestAt);
        r.firstByteMs = msBetween(requestAt, openAt);
        r.appliedMs = msBetween(openAt, *applied);
        if (run > 0)
            measured.push_back(r);
    }
    const bool pauseHeld = pauseHoldsBack(vm, server, sink, *probe, questions[4 % questions.size()],
                                          questions[1 % questions.size()]);
    const bool ended = endSession(vm, *probe);
    idle(500); // the runtime log's writer catches up
    const QStringList triggers = answerTriggers(probe->runtimeLogPath);
    for (LatencyRun& r : measured)
        r.trigger = triggers.value(qsizetype(r.request));

    // A run answered before its speech ended has no latency to measure.
    const auto early = std::remove_if(measured.begin(), measured.end(), [](const LatencyRun& r) {
        if (r.finalMs + r.readinessMs >= 0)
            return false;
        std::printf("answered %.0f ms before the speech ended, not counted: \"%s\"\n", -(r.finalMs + r.readinessMs),
                    qPrintable(plainWords(r.heard)));
        return true;
    });
    measured.erase(early, measured.end());
    std::printf("load average %s, %zu measured runs\n\n", qPrintable(loadAverage()), measured.size());
    std::printf("%-42s %-8s %8s %8s %8s %8s %8s | %8s %8s %8s  app share\n", "question (heard)", "trigger", "final",
                "request", "1stbyte", "applied", "total", "raw eou", "silence", "decode");
    std::vector<double> rawSilences, rawDecodes;
    std::vector<double> finals, requests, readies, bytes, applies, totals, rawTotals, shares, finalRatios;
    for (const LatencyRun& r : measured) {
        // What the application adds once the recogniser has given the words:
        // for a final result its readiness check (no delay is prescribed for
        // one), then the request and applying the first piece. A pause
        // trigger's wait is prescribed whole. The recogniser's own
        // finalisation is set beside the bare engine's as a ratio: the app's
        // finaliser may end an utterance sooner than the engine alone, which
        // as a difference made this share negative.
        const bool byFinal = r.trigger == QStringLiteral("final");
        const double share = (byFinal ? r.readinessMs : 0.0) + r.firstByteMs + r.appliedMs;
        const bool rawFinal = r.raw.total() > 0;
        std::printf("%-42s %-8s %8.1f %8.1f %8.1f %8.1f %8.1f | %8s %8s %8s  %8.1f\n",
                    qPrintable(plainWords(r.heard).left(42)), qPrintable(r.trigger), r.finalMs,
                    r.finalMs + r.readinessMs, r.firstByteMs, r.appliedMs, r.total(),
                    rawFinal ? qPrintable(QString::number(r.raw.total(), 'f', 1)) : "none",
                    rawFinal ? qPrintable(QString::number(r.raw.silenceMs, 'f', 1)) : "-",
                    rawFinal ? qPrintable(QString::number(r.raw.closingDecodeMs, 'f', 1)) : "-", share);
        finals.push_back(r.finalMs);
        requests.push_back(r.finalMs + r.readinessMs);
        if (byFinal)
            readies.push_back(r.readinessMs);
        bytes.push_back(r.firstByteMs);
        applies.push_back(r.appliedMs);
        totals.push_back(r.total());
        shares.push_back(share);
        if (rawFinal) {
            rawTotals.push_back(r.raw.total());
            rawSilences.push_back(r.raw.silenceMs);
            rawDecodes.push_back(r.raw.closingDecodeMs);
            finalRatios.push_back(r.finalMs / r.raw.total());
        }
    }
    const auto line = [](const char* name, const std::vector<double>& v, bool ratio = false) {
        if (v.empty()) {
            std::printf("  %-44s none\n", name);
            return;
        }
        const Stats s = stats(v);
        if (ratio)
            std::printf("  %-44s median %8.2f x    max %8.2f x    (%zu)\n", name, s.median, s.max, v.size());
        else
            std::printf("  %-44s median %8.1f ms   max %8.1f ms   (%zu)\n", name, s.median, s.max, v.size());
    };
    std::printf("\n");
    line("end of speech -> final result (app)", finals);
    line("end of speech -> final result (bare engine)", rawTotals);
    line("  of which silence it waits for (audio time)", rawSilences);
    line("  of which decoding the closing piece", rawDecodes);
    line("app's final result against the bare engine's", finalRatios, true);
    line("end of speech -> answer request", requests);
    line("final result -> answer request (by a final)", readies);
    line("request -> first byte (stand-in)", bytes);
    line("first byte -> first piece applied", applies);
    line("end of speech -> first piece applied", totals);
    line("application's own share (after the words)", shares);
    if (failures > 0)
        std::printf("\n%d question(s) of %d not answered\n", failures, runs + 1);
    std::printf("the catch-up: recognition fell behind %d times\n", probe->fellBehind);
    return measured.empty() || failures > 0 || !pauseHeld || !ended ? 1 : 0;
}

// ---- Lecture ---------------------------------------------------------------

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The translation and tagging pipelines run as child processes: their
// resident memory and CPU time (the private sound server and the stand-in
// backend left out: they stand for the machine and the backend).
struct Children {
    double residentMb = 0;
    double cpuSeconds = 0;
    int count = 0;
};

Children descendants()
{
    Children children;
    for (const auto& [pid, stat] : ownChildren()) {
        children.residentMb += residentMegabytes(QStringLiteral("/proc/%1/statm").arg(pid));
        children.cpuSeconds += stat.cpuSeconds;
        ++children.count;
    }
    return children;
}

// CPU seconds of each of our threads by name (threads of one name summed).
std::map<QString, double> threadCpu()
{
    std::map<QString, double> threads;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<ProcStat> stat = readStat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat)
            continue;
        threads[tid.toInt() == int(getpid()) ? QStringLiteral("main") : stat->name] += stat->cpuSeconds;
    }
    return threads;
}

// Lecture mode English to Spanish, listening; the probes on its roles.
bool startLecture(LiveHarness& live, const std::shared_ptr<Probe>& probe, const char* who)
{
    return check(live.start(instrument(probe, nullptr))) && check(live.signIn(Scenario::uniqueEmail(who)))
        && check(live.startListening());
}

int runLecture(int seconds)
{
    const std::vector<int16_t> passage = lecturePassage();
    if (passage.empty())
        return 1;
    const double passageSeconds = double(passage.size()) / kRate;

    auto probe = std::make_shared<Probe>();
    LiveHarness live(Scenario::preferences(AppMode::lecture, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    if (!startLecture(live, probe, "lecture"))
        return 1;
    AppViewModel& vm = live.vm();
    const char* sink = capturedSink(vm);

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::thread player([&, server = live.daemon().serverAddress()] {
        playLooped(server, sink, passage, seconds, stop, failed);
    });

    // The bare engine beside the app, fed the same passage in capture-sized
    // pieces at the pace of real time, on a thread of its own: its CPU is
    // what decoding this audio costs, to set beside the app's decoder thread.
    std::atomic<double> bareCpuSeconds{0};
    std::thread bare([&] {
        pthread_setname_np(pthread_self(), "bare-engine");
        auto engine = englishEngine();
        std::vector<SpeechEngineResult> results;
        const AudioFormat format{double(kRate), 1, CommonAudioFormat::Int16, true};
        const auto started = Clock::now();
        size_t fed = 0;
        while (!stop && !failed) {
            const size_t at = fed % passage.size();
            const auto frames = uint32_t(std::min<size_t>(341, passage.size() - at));
            std::this_thread::sleep_until(started + std::chrono::microseconds(qint64(fed) * 1'000'000 / kRate)); // fixed-wait: fed at the pace of real time
            auto buffer = copiedBuffer(AudioView{format, passage.data() + at, frames});
            engine->acceptAudio(*buffer, results);
            results.clear();
            fed += frames;
        }
        timespec used{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        bareCpuSeconds = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
    });

    const QString self = QStringLiteral("/proc/self/statm");
    const double startRss = residentMegabytes(self);
    const Children startChildren = descendants();
    const double startCpu = processCpuSeconds();
    const std::map<QString, double> startThreads = threadCpu();
    QElapsedTimer wall;
    wall.start();
    double peakRss = startRss;
    double peakChildren = startChildren.residentMb;
    std::printf("load average at start %s; passage %.1f s, looped for %d s\n", qPrintable(loadAverage()),
                passageSeconds, seconds);
    std::printf("%8s %10s %12s %9s %10s %8s %10s\n", "time_s", "rss_MB", "children_MB", "cpu_%", "child_cpu%",
                "turns", "transcript");
    double lastCpu = startCpu;
    double lastChildCpu = startChildren.cpuSeconds;
    qint64 lastWall = 0;
    while (!stop) {
        idle(10000);
        const qint64 now = wall.elapsed();
        const double rss = residentMegabytes(self);
        const Children children = descendants();
        const double cpu = processCpuSeconds();
        peakRss = std::max(peakRss, rss);
        peakChildren = std::max(peakChildren, children.residentMb);
        const double span = double(now - lastWall) / 1000.0;
        std::printf("%8.0f %10.1f %12.1f %9.1f %10.1f %8zu %10lld\n", double(now) / 1000.0, rss, children.residentMb,
                    100.0 * (cpu - lastCpu) / span, 100.0 * (children.cpuSeconds - lastChildCpu) / span,
                    vm.history().size(), qlonglong(vm.transcript().size()));
        std::fflush(stdout);
        lastCpu = cpu;
        lastChildCpu = children.cpuSeconds;
        lastWall = now;
    }
    player.join();
    bare.join();
    idle(3000); // the last sentence is recognised and committed
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double endRss = residentMegabytes(self);
    const Children endChildren = descendants();
    const double cpuShare = 100.0 * (processCpuSeconds() - startCpu) / elapsed;
    const std::map<QString, double> endThreads = threadCpu();
    const double childShare = 100.0 * (endChildren.cpuSeconds - startChildren.cpuSeconds) / elapsed;
    if (failed) {
        std::fprintf(stderr, "playback failed\n");
        return 1;
    }
    std::printf("\nload average at end %s\n", qPrintable(loadAverage()));
    std::printf("process resident memory: start %.1f MB, peak %.1f MB, end %.1f MB\n", startRss, peakRss, endRss);
    std::printf("child pipelines (%d): start %.1f MB, peak %.1f MB, end %.1f MB\n", endChildren.count,
                startChildren.residentMb, peakChildren, endChildren.residentMb);
    const auto threadShare = [&](const QString& name) {
        const auto now = endThreads.find(name);
        const auto before = startThreads.find(name);
        return now == endThreads.end()
            ? 0.0
            : 100.0 * (now->second - (before == startThreads.end() ? 0.0 : before->second)) / elapsed;
    };
    // The bare engine's own thread is in the process's figure: taken out.
    const double bareShare = 100.0 * bareCpuSeconds / elapsed;
    std::printf("CPU (one core = 100%%): process without the bare engine %.1f%%, child pipelines %.1f%%\n",
                cpuShare - bareShare, childShare);
    std::printf("  the app's decoder thread %.1f%%; the bare engine fed the same audio in real time beside it %.1f%%\n",
                threadShare(QStringLiteral("speech-decoder")), bareShare);
    std::printf("  by thread:");
    for (const auto& [name, cpu] : endThreads) {
        const double share = threadShare(name);
        if (share >= 0.1 && name != QLatin1String("bare-engine"))
            std::printf(" %s %.1f%%;", qPrintable(name), share);
    }
    std::printf("\n");
    std::printf("committed turns %zu, transcript %lld characters; recognition fell behind %d times\n",
                vm.history().size(), qlonglong(vm.transcript().size()), probe->fellBehind);
    return endSession(vm, *probe) ? 0 : 1;
}

// ---- Sound server outages ----------------------------------------------------

// How often the runtime log says a recogniser model was loaded and prepared.
int modelsPrepared(const QString& logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(file.readAll().count("analyzer prepared"));
}

// What malloc holds, in MB: in use, and freed but kept from the system.
std::pair<double, double> heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd) / 1e6, double(info.fordblks) / 1e6};
}

// A session of `mode` listening, as each mode starts: interview prepared
// from a résumé, the defence from a thesis and its description, lecture and
// drama as they are.
bool startSession(LiveHarness& live, const std::shared_ptr<Probe>& probe, AppMode mode)
{
    if (mode == AppMode::lecture)
        return startLecture(live, probe, "outages");
    if (mode == AppMode::interview)
        return startInterview(live, probe, kLecture.front());
    if (!check(live.start(instrument(probe, nullptr))) || !check(live.signIn(Scenario::uniqueEmail("outages"))))
        return false;
    if (mode == AppMode::pre) {
        AppViewModel& vm = live.vm();
        live.setPickedFiles({live.writeMaterial(QStringLiteral("thesis.txt"),
                                                "Robot gripper thesis. The gripper sorts parts on a conveyor.\n")});
        vm.importDocumentsForCurrentMode();
        if (!check(live.waitFor([&] { return !vm.isPreMaterialProcessing(); }, "the thesis")))
            return false;
        vm.setPreProjectDescription(QStringLiteral("A robot gripper that sorts parts on a conveyor."));
        vm.prepareCurrentModeSession();
        if (!check(live.waitFor([&] { return vm.prePreparationState() != PreparationStageState::preparing; },
                                "the preparation")))
            return false;
    }
    return check(live.startListening());
}

// The figures a session of the outage bench ends with.
struct SessionMemory {
    double residentMb = 0;
    double heapUsedMb = 0;
    double heapFreeMb = 0; // freed, kept from the system
    double residentTrimmedMb = 0; // once malloc has handed its freed pages back
};

// A session of `mode` hearing the lecture on the private sound server, which
// is stopped and started again `outages` times: each time `seconds` of the
// lecture played, then `seconds` without a server, then the wait for capture
// to come back by itself. Resident memory after each recovery against before
// the first outage, and the process's CPU while the server is away against
// while it listens. The control (`control` set) is the same session
// listening as long with the server left running and no time away: it has
// heard as many seconds at each row, so what the recoveries leave behind is
// told from what a session gathers anyway (a session that also listened to
// the silences would have gathered more).
int runOutageSession(int outages, int seconds, AppMode mode, bool control, SessionMemory& last)
{
    const QString wav = SpeechTestAudio::passageWav(kLecture, 0.8);
    const double wavSeconds = double(SpeechTestAudio::readWav16(wav).size()) / kRate;
    if (wav.isEmpty() || wavSeconds <= 0) {
        std::fprintf(stderr, "could not synthesise the lecture\n");
        return 1;
    }
    auto probe = std::make_shared<Probe>();
    LiveHarness live(Scenario::preferences(mode, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    if (!startSession(live, probe, mode))
        return 1;
    AppViewModel& vm = live.vm();
    PulseTestDaemon& daemon = live.daemon();
    const char* sink = capturedSink(vm);
    const QString self = QStringLiteral("/proc/self/statm");
    const QString backText = vm.currentAudioInputSource() == AudioInputSource::microphone
        ? QStringLiteral("已切换到麦克风")
        : QStringLiteral("已切换到系统内录");
    const char* who = control ? "control" : "outages";

    struct Phase {
        double cpuPercent = 0;
        double peakRss = 0;
        int modelsPrepared = 0;
    };
    // The lecture played over and over for `span` seconds, or silence; nothing
    // else runs in this process meanwhile but the event loop.
    const auto phase = [&](int span, bool playing) {
        Phase result;
        const int preparedBefore = modelsPrepared(probe->runtimeLogPath);
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < qint64(span) * 1000) {
            if (playing)
                daemon.play(wav, QString::fromLatin1(sink));
            const qint64 step = playing ? qint64(wavSeconds * 1000) + 200 : 1000;
            idle(int(std::clamp<qint64>(qint64(span) * 1000 - wall.elapsed(), 1, step)));
            result.peakRss = std::max(result.peakRss, residentMegabytes(self));
        }
        result.cpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
        result.modelsPrepared = modelsPrepared(probe->runtimeLogPath) - preparedBefore;
        return result;
    };

    if (control)
        std::printf("%s: load average at start %s; %s mode, %d turns of %d s listening, nothing between\n", who,
                    qPrintable(loadAverage()), QMetaEnum::fromType<AppMode>().valueToKey(int(mode)), outages, seconds);
    else
        std::printf("%s: load average at start %s; %s mode, %d outages, %d s away and %d s listening each\n", who,
                    qPrintable(loadAverage()), QMetaEnum::fromType<AppMode>().valueToKey(int(mode)), outages, seconds,
                    seconds);
    std::fflush(stdout);
    // Warm: the first minute of a session loads what stays loaded (the
    // translation's and tagger's pipelines, the first sentences' buffers).
    phase(seconds, true);
    const Phase first = phase(seconds, true);
    const double before = residentMegabytes(self);
    std::printf("%s: %8s %10s %12s %12s %12s %10s %10s %10s %10s %11s %7s\n", who, "outage", "away_cpu%",
                "away_peakMB", "models_away", "listen_cpu%", "after_MB", "heap_used", "heap_free", "back_in_s",
                "undecoded_s", "behind");
    const auto [usedBefore, freeBefore] = heapMegabytes();
    std::printf("%s: %8s %10s %12s %12s %12.1f %10.1f %10.1f %10.1f %10s %11.1f %7d\n", who, "-", "-", "-", "-",
                first.cpuPercent, before, usedBefore, freeBefore, "-", std::max(0.0, probe->recognition->undecodedAudioSeconds()),
                probe->fellBehind);
    std::fflush(stdout);
    std::vector<double> awayCpu, listenCpu{first.cpuPercent};
    last = {before, usedBefore, freeBefore};
    int modelsAway = 0;
    for (int outage = 1; outage <= outages; ++outage) {
        QElapsedTimer back;
        Phase gone;
        if (control) {
            back.start();
        } else {
            daemon.stop();
            gone = phase(seconds, false);
            back.start();
            if (!daemon.start()) {
                std::fprintf(stderr, "the sound server did not start again: %s\n", qPrintable(daemon.error()));
                return 1;
            }
            if (!runUntil([&] { return vm.runtimeStatusText() == backText; }, 60000)
                || !runUntil([&] { return daemon.hasRecordStream(); }, 30000)) {
                std::fprintf(stderr, "outage %d: capture did not come back (status %s)\n", outage,
                             qPrintable(vm.runtimeStatusText()));
                return 1;
            }
        }
        const double backSeconds = double(back.elapsed()) / 1000.0;
        const Phase listening = phase(seconds, true);
        const double after = residentMegabytes(self);
        if (!control)
            awayCpu.push_back(gone.cpuPercent);
        listenCpu.push_back(listening.cpuPercent);
        modelsAway += gone.modelsPrepared;
        const auto [used, held] = heapMegabytes();
        last = {after, used, held};
        if (control)
            std::printf("%s: %8d %10s %12s %12s %12.1f %10.1f %10.1f %10.1f %10s %11.1f %7d\n", who, outage, "-", "-",
                        "-", listening.cpuPercent, after, used, held, "-",
                        std::max(0.0, probe->recognition->undecodedAudioSeconds()), probe->fellBehind);
        else
            std::printf("%s: %8d %10.1f %12.1f %12d %12.1f %10.1f %10.1f %10.1f %10.1f %11.1f %7d\n", who, outage,
                        gone.cpuPercent, gone.peakRss, gone.modelsPrepared, listening.cpuPercent, after, used, held,
                        backSeconds, std::max(0.0, probe->recognition->undecodedAudioSeconds()), probe->fellBehind);
        std::fflush(stdout);
    }
    const double awayMedian = stats(awayCpu).median;
    const double listenMedian = stats(listenCpu).median;
    std::printf("%s: load average at end %s\n", who, qPrintable(loadAverage()));
    std::printf("%s: resident memory %.1f MB before the first %s, %.1f MB after the last: ratio %.3f\n", who, before,
                control ? "turn" : "outage", last.residentMb, last.residentMb / before);
    // How much of that is pages malloc holds freed: the bench hands them back
    // itself, after the figures above, and reads again.
    malloc_trim(0);
    last.residentTrimmedMb = residentMegabytes(self);
    std::printf("%s: resident %.1f MB once malloc hands back its freed pages: %.1f MB of them were resident\n", who,
                last.residentTrimmedMb, last.residentMb - last.residentTrimmedMb);
    if (!control)
        std::printf("%s: process CPU (one core = 100%%), medians: %.1f%% while the server is away, %.1f%% while "
                    "listening: ratio %.2f (goal: at most 1); models loaded meanwhile: %d\n",
                    who, awayMedian, listenMedian, listenMedian > 0 ? awayMedian / listenMedian : 0.0, modelsAway);
    std::fflush(stdout);
    return endSession(vm, *probe) ? 0 : 1;
}

const char* const kControlArgument = "outages-control";
const char* const kControlResult = "control result:";

// The outage session beside its control, side by side in two processes (each
// with its own sound server and backend), so the machine's load is the same
// for both: after the last recovery against the control after the same
// listening time.
int runOutages(int outages, int seconds, AppMode mode)
{
    const QString modeName = QString::fromLatin1(QMetaEnum::fromType<AppMode>().valueToKey(int(mode)));
    QProcess control;
    control.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QTemporaryFile controlOutput;
    if (!controlOutput.open()) {
        std::fprintf(stderr, "no file for the control's output\n");
        return 1;
    }
    control.setStandardOutputFile(controlOutput.fileName());
    control.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(kControlArgument), QString::number(outages), QString::number(seconds), modeName});
    if (!control.waitForStarted()) {
        std::fprintf(stderr, "the control did not start: %s\n", qPrintable(control.errorString()));
        return 1;
    }
    SessionMemory outageMemory;
    const int failed = runOutageSession(outages, seconds, mode, false, outageMemory);
    // The control has no recoveries to wait for: it is mostly done by now.
    runUntil([&] { return control.state() == QProcess::NotRunning; }, (2 * outages + 3) * seconds * 1000 + 300000);
    if (control.state() != QProcess::NotRunning) {
        control.kill();
        control.waitForFinished();
        std::fprintf(stderr, "the control did not end\n");
        return 1;
    }
    const QString controlText = QString::fromUtf8(controlOutput.readAll());
    std::printf("\n%s", qPrintable(controlText));
    const bool controlFailed = control.exitStatus() != QProcess::NormalExit || control.exitCode() != 0;
    if (controlFailed)
        std::fprintf(stderr, "the control failed\n");
    static const QRegularExpression result(
        QStringLiteral("%1 ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)").arg(QLatin1String(kControlResult)));
    const QRegularExpressionMatch found = result.match(controlText);
    if (!found.hasMatch()) {
        std::fprintf(stderr, "the control printed no result\n");
        return 1;
    }
    const SessionMemory controlMemory{found.captured(1).toDouble(), found.captured(2).toDouble(),
                                      found.captured(3).toDouble(), found.captured(4).toDouble()};
    const double ratio = outageMemory.residentMb / controlMemory.residentMb;
    std::printf("\nafter the last recovery against the control after as many seconds heard: resident %.1f / %.1f MB, "
                "ratio %.3f (goal at most 1.10, %s); heap in use %.1f / %.1f MB, ratio %.3f; heap freed but kept "
                "%.1f / %.1f MB; resident once the freed pages are handed back %.1f / %.1f MB, ratio %.3f\n",
                outageMemory.residentMb, controlMemory.residentMb, ratio, ratio <= 1.10 ? "met" : "MISSED",
                outageMemory.heapUsedMb, controlMemory.heapUsedMb, outageMemory.heapUsedMb / controlMemory.heapUsedMb,
                outageMemory.heapFreeMb, controlMemory.heapFreeMb, outageMemory.residentTrimmedMb,
                controlMemory.residentTrimmedMb, outageMemory.residentTrimmedMb / controlMemory.residentTrimmedMb);
    return failed != 0 || controlFailed ? 1 : 0;
}

// The control of runOutages, in a process of its own.
int runOutageControl(int outages, int seconds, AppMode mode)
{
    SessionMemory memory;
    const int failed = runOutageSession(outages, seconds, mode, true, memory);
    // Its figures stand even when its end went wrong; the end fails the run.
    if (memory.residentMb > 0)
        std::printf("%s %.1f %.1f %.1f %.1f\n", kControlResult, memory.residentMb, memory.heapUsedMb, memory.heapFreeMb,
                    memory.residentTrimmedMb);
    return failed;
}

// ---- Statements answered before they ended ----------------------------------

struct Spoken {
    QString voice;
    QString text;
    std::vector<int16_t> samples;
};

// What Apertium makes of `text` alone, English to Spanish.
QString apertiumAlone(const QString& text)
{
    QProcess apertium;
    apertium.start(QStringLiteral("apertium"), {QStringLiteral("-u"), QStringLiteral("eng-spa")});
    apertium.write(text.toUtf8());
    apertium.closeWriteChannel();
    apertium.waitForFinished(60000);
    return QString::fromUtf8(apertium.readAllStandardOutput()).simplified();
}

// Interview mode, one sentence at a time with silence after it, statements
// and questions, by Festival's HTS voice and by a recorded human voice: how
// many were answered while their speaker was still speaking (an answer
// requested before the last spoken frame left the sink), how many had a part
// answered as a question of its own or were asked again in the words the
// recogniser revised, and how many turns hold a translation that is not
// their own text's (against Apertium on the turn's text alone).
int runEarly(int perVoice)
{
    std::vector<Spoken> items;
    const SpeechTestAudio::TestVoice hts{SpeechTestAudio::TestVoice::Engine::festival,
                                         QStringLiteral("cmu_us_slt_arctic_hts"), 1.0, false};
    static const QRegularExpression sentenceBreak(QStringLiteral("(?<=[.?!])\\s+"));
    QStringList synthetic;
    for (const QString& talk : Talks::syntheticTexts())
        synthetic += talk.split(sentenceBreak, Qt::SkipEmptyParts);
    for (const QString& sentence : synthetic) {
        if (int(items.size()) >= perVoice)
            break;
        std::vector<int16_t> samples = SpeechTestAudio::readWav16(SpeechTestAudio::voiceWav(sentence, hts));
        if (samples.empty()) {
            std::fprintf(stderr, "could not synthesise \"%s\"\n", qPrintable(sentence));
            return 1;
        }
        items.push_back({QStringLiteral("HTS"), sentence, std::move(samples)});
    }
    int human = 0;
    for (Talks::Prompt& prompt : Talks::humanPrompts(false)) {
        if (human >= perVoice)
            break;
        // Single sentences of 6 to 16 words, as the statements that were cut
        // (not the menus that pause after each choice).
        const qsizetype words = prompt.text.split(u' ').size();
        if (words < 6 || words > 16 || prompt.text.count(sentenceBreak) > 0)
            continue;
        items.push_back({QStringLiteral("Allison"), prompt.text, std::move(prompt.samples)});
        ++human;
    }

    auto probe = std::make_shared<Probe>();
    LiveHarness live(Scenario::preferences(AppMode::interview, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    if (!startInterview(live, probe, items.front().text))
        return 1;
    AppViewModel& vm = live.vm();
    const char* sink = capturedSink(vm);
    const QString server = live.daemon().serverAddress();
    std::printf("load average at start %s; %zu sentences\n", qPrintable(loadAverage()), items.size());

    std::map<QString, int> early, split, twice, answered, spoken;
    std::vector<size_t> earlyRequests;
    for (const Spoken& item : items) {
        const size_t requestsBefore = probe->requests.size();
        const size_t turnsBefore = vm.history().size();
        const size_t end = speechEnd(item.samples);
        const std::optional<Clock::time_point> played = playToTheEnd(server, sink, item.samples.data(), end);
        if (!played) {
            std::fprintf(stderr, "playback failed\n");
            return 1;
        }
        const Clock::time_point playedAt = *played;
        // Its answer, if it gets one, and its turn; then until the recogniser
        // and the answers have been still for 2.5 s, so that a late answer to
        // a part of it is counted with it, not with the next sentence.
        runUntil([&] { return vm.history().size() > turnsBefore && !vm.isAnswerStreaming(); }, 20000);
        for (int waited = 0; waited < 20000; waited += 2500) {
            const size_t events = probe->transcripts.size() + probe->requests.size();
            idle(2500);
            if (events == probe->transcripts.size() + probe->requests.size() && !vm.isAnswerStreaming())
                break;
        }
        const size_t requests = probe->requests.size() - requestsBefore;
        int before = 0;
        for (size_t r = requestsBefore; r < probe->requests.size(); ++r)
            if (probe->requests[r] < playedAt) {
                ++before;
                earlyRequests.push_back(r);
            }
        // A later answer is to a part of the sentence when most of its words
        // were in no question before it; else it is the sentence asked again
        // in words the recogniser revised.
        bool part = false;
        for (size_t r = requestsBefore + 1; r < probe->requests.size(); ++r)
            part = part || sharedWords(probe->questions.value(qsizetype(r)),
                                       probe->questions.mid(qsizetype(requestsBefore), qsizetype(r - requestsBefore))
                                           .join(u' ')) < 0.5;
        ++spoken[item.voice];
        answered[item.voice] += requests > 0;
        early[item.voice] += before > 0;
        split[item.voice] += part;
        twice[item.voice] += requests > 1 && !part;
        std::printf("  %-7s %-62s answers %zu%s", qPrintable(item.voice), qPrintable(item.text.left(62)), requests,
                    before > 0 ? " EARLY" : "");
        for (size_t r = requestsBefore; r < probe->requests.size(); ++r)
            std::printf("  [%+.0f ms] %s", msBetween(playedAt, probe->requests[r]),
                        qPrintable(probe->questions.value(qsizetype(r))));
        std::printf("\n");
    }

    // Every turn's translation is its own text's.
    runUntil(
        [&] {
            const auto turns = vm.history();
            return std::all_of(turns.begin(), turns.end(),
                               [](const ConversationTurn& t) { return !t.translation.trimmed().isEmpty(); });
        },
        30000);
    int foreign = 0;
    const std::vector<ConversationTurn> turns = vm.history();
    for (const ConversationTurn& turn : turns) {
        const QString alone = apertiumAlone(turn.question);
        const double shared = std::min(sharedWords(alone, turn.translation), sharedWords(turn.translation, alone));
        if (shared < 0.6) {
            ++foreign;
            std::printf("  turn \"%s\" holds \"%s\" (alone: \"%s\")\n", qPrintable(turn.question),
                        qPrintable(turn.translation), qPrintable(alone));
        }
    }
    const bool ended = endSession(vm, *probe);
    idle(500); // the runtime log's writer catches up
    const QStringList triggers = answerTriggers(probe->runtimeLogPath);
    for (size_t r : earlyRequests)
        std::printf("  early: trigger=%s question=%s\n", qPrintable(triggers.value(qsizetype(r))),
                    qPrintable(probe->questions.value(qsizetype(r))));
    std::printf("\nload average at end %s\n", qPrintable(loadAverage()));
    for (const auto& [voice, count] : spoken)
        std::printf("  %-8s %d sentences: answered %d, answered before they ended %d, a part answered as a question "
                    "of its own %d, asked again in revised words %d\n",
                    qPrintable(voice), count, answered[voice], early[voice], split[voice], twice[voice]);
    std::printf("  turns %zu, holding a translation not of their own text %d\n", turns.size(), foreign);
    return ended ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    isolateUserFolders();
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-bench"));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString what = args.value(1);
    if (what == QStringLiteral("latency"))
        return runLatency(args.size() > 2 ? args[2].toInt() : 5);
    if (what == QStringLiteral("continuous"))
        return runContinuousLecture(args.size() > 2 ? args[2].toInt() : 3);
    if (what == QStringLiteral("lecture"))
        return runLecture(args.size() > 2 ? args[2].toInt() : 600);
    if (what == QStringLiteral("held"))
        return runHeldLecture(args.value(2, QStringLiteral("0.1")).toDouble(), args.size() > 3 ? args[3].toInt() : 2);
    if (what == QStringLiteral("early"))
        return runEarly(args.size() > 2 ? args[2].toInt() : 12);
    if (what == QStringLiteral("outages") || what == QLatin1String(kControlArgument)) {
        bool known = true;
        const int mode = QMetaEnum::fromType<AppMode>().keyToValue(qPrintable(args.value(4, QStringLiteral("lecture"))),
                                                                  &known);
        const int outages = args.size() > 2 ? args[2].toInt() : 5;
        const int seconds = args.size() > 3 ? args[3].toInt() : 30;
        if (known)
            return what == QLatin1String(kControlArgument) ? runOutageControl(outages, seconds, AppMode(mode))
                                                          : runOutages(outages, seconds, AppMode(mode));
    }
    std::fprintf(stderr,
                 "usage: %s latency [runs] | lecture [seconds] | continuous [talks] | early [sentences per voice] | "
                 "outages [count] [seconds] [lecture|interview|pre|drama]\n",
                 qPrintable(args.value(0)));
    return 2;
}
