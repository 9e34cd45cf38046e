// The question-answering pipeline per recognised update: stabilisation, the
// question candidates, readiness, answer start and finalisation, as p50 and
// p99 of one update against one raw pass over the same text; and, on the
// stand-in backend over loopback, the time from the final recogniser event to
// the first answer delta shown, minus the readiness delay of that text.
#include "BenchFigures.h"
#include "DevServer.h"
#include "LoopbackServer.h"
#include "ViewModelFakes.h"
#include "VirtualScheduler.h"

#include "backend/RemoteLLMProvider.h"
#include "core/Json.h"
#include "models/Authentication.h"
#include "speech/TranscriptAdapter.h"
#include "storage/AuthSessionStore.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/Services.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchBrief.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

// An interview over the test fakes in virtual time; every answer the
// pipeline starts is completed at once, so finalisation moves the boundary.
class Interview {
public:
    explicit Interview(std::function<std::shared_ptr<LLMProvider>(const QString&, const RemoteAuthenticationConfiguration&)>
                           makeProvider = {},
                       std::shared_ptr<Scheduler> scheduler = {})
        : m_paths(AppPaths::underRoot(m_dir.path()))
        , m_scheduler(scheduler ? std::move(scheduler) : m_virtual)
    {
        Services services = fakeServices(m_paths, m_scheduler, m_backend);
        services.makeFaultReportService = [this](const FaultReportClientConfiguration&, AuthSessionStore&) {
            return std::make_unique<FakeFaultReports>(&m_faults);
        };
        if (makeProvider) {
            services.identity.backendBaseURL = m_backendBaseURL;
            services.makeLLMProvider = std::move(makeProvider);
        } else {
            services.makeLLMProvider = [this](const QString&, const RemoteAuthenticationConfiguration&) {
                auto provider = std::make_shared<FakeLLMProvider>();
                m_providers.push_back(provider);
                return std::shared_ptr<LLMProvider>(provider);
            };
        }
        m_vm = std::make_unique<AppViewModel>(std::move(services));
        m_vm->updatePreferences([](AppPreferences& p) { p.mode = AppMode::interview; });
        m_vm->setIsSessionRunning(true);
    }

    AppViewModel& vm() { return *m_vm; }
    VirtualScheduler& clock() { return *m_virtual; }
    const AppPaths& paths() const { return m_paths; }
    static void setBackendBaseURL(const QString& url) { m_backendBaseURL = url; }

    // Completes every answer started so far.
    void answerAll()
    {
        for (const auto& provider : m_providers)
            for (const auto& stream : provider->streams)
                if (!stream->ended) {
                    stream->send(LLMAnswerStreamEvent::completed(QStringLiteral("An answer.")));
                    stream->finish();
                }
        m_providers.clear();
    }

private:
    QTemporaryDir m_dir;
    AppPaths m_paths;
    FakeBackend m_backend;
    FaultReportLog m_faults;
    std::shared_ptr<VirtualScheduler> m_virtual = std::make_shared<VirtualScheduler>();
    std::shared_ptr<Scheduler> m_scheduler;
    std::vector<std::shared_ptr<FakeLLMProvider>> m_providers;
    std::unique_ptr<AppViewModel> m_vm;
    static inline QString m_backendBaseURL;
};

// Cumulative updates: the hypothesis grows by a word; every ninth word ends a
// question, which is answered and finalised before the next words arrive.
void BM_AnsweringUpdateCumulative(benchmark::State& state)
{
    const qsizetype size = state.range(0);
    Interview interview;
    AppViewModel& vm = interview.vm();
    QString text;
    int word = 0;
    const auto reset = [&] {
        text.clear();
        for (int n = 0; text.size() < size; ++n)
            text += QStringLiteral("Sentence %1 explains one more step of the method. ").arg(n);
        text = text.trimmed();
        vm.handleCumulativeTranscript(text, true);
        vm.state().transcriptPipeline.consumedQuestionTranscriptText = text;
        interview.clock().advance(std::chrono::seconds(2));
    };
    reset();
    std::vector<double> micros;
    for (auto _ : state) {
        if (text.size() > size + 400) {
            state.PauseTiming();
            reset();
            state.ResumeTiming();
        }
        ++word;
        text += (word % 9 == 0) ? QStringLiteral(" right?") : QStringLiteral(" word%1").arg(word % 7);
        const double start = threadCpuMicros();
        vm.handleCumulativeTranscript(text, false);
        micros.push_back(threadCpuMicros() - start);
        state.PauseTiming();
        interview.answerAll();
        interview.clock().advance(std::chrono::milliseconds(800));
        state.ResumeTiming();
    }
    reportPercentiles(state, micros, rawPassMicros(vm.transcript()));
}
BENCHMARK(BM_AnsweringUpdateCumulative)->Arg(500)->Arg(5'000)->Arg(50'000)->Iterations(briefOr(2000))->Unit(benchmark::kMicrosecond);

// Ranged updates with the window full: 400 final segments, each new one
// dropping the oldest; a volatile result, then its final one.
void BM_AnsweringUpdateRanged400(benchmark::State& state)
{
    Interview interview;
    AppViewModel& vm = interview.vm();
    int n = 0;
    const auto send = [&](bool isFinal) {
        SpeechTranscriptUpdate update;
        update.text = (n % 9 == 8) ? QStringLiteral("Segment %1 asks whether it works?").arg(n)
                                   : QStringLiteral("segment %1 of the lecture text and").arg(n);
        update.isFinal = isFinal;
        update.deliveryStyle = SpeechTranscriptDeliveryStyle::rangedVolatile;
        update.rangeStartSeconds = n * 0.4;
        update.rangeDurationSeconds = 0.35;
        vm.handleRangedTranscript(update.text, update);
    };
    for (; n < 400; ++n)
        send(true);
    interview.answerAll();
    interview.clock().advance(std::chrono::seconds(1));
    std::vector<double> micros;
    for (auto _ : state) {
        ++n;
        const double start = threadCpuMicros();
        send(false);
        send(true);
        micros.push_back((threadCpuMicros() - start) / 2);
        state.PauseTiming();
        interview.answerAll();
        interview.clock().advance(std::chrono::milliseconds(800));
        state.ResumeTiming();
    }
    state.counters["segments"] = double(vm.state().transcriptPipeline.analyzerFinalSegments.size());
    reportPercentiles(state, micros, rawPassMicros(vm.transcript()));
}
BENCHMARK(BM_AnsweringUpdateRanged400)->Iterations(briefOr(1000))->Unit(benchmark::kMicrosecond);

// From the recogniser's event to the first delta on screen, on the real client
// against the stand-in on loopback, minus the readiness delay of the text:
// none for a final question, the pause re-check for a partial one.
void BM_FirstDeltaAfterTranscript(benchmark::State& state)
{
    const bool isFinal = state.range(0) != 0;
    DevServer server;
    server.setAnswerPace(0);
    Interview::setBackendBaseURL(server.baseUrlText());
    auto real = std::make_shared<QtScheduler>();
    std::shared_ptr<AuthSessionStore> store;
    Interview interview(
        [&store, real](const QString& baseURL, const RemoteAuthenticationConfiguration& configuration) {
            return std::shared_ptr<LLMProvider>(std::make_shared<RemoteLLMProvider>(baseURL, store, configuration, *real));
        },
        real);
    store = std::make_shared<AuthSessionStore>(interview.paths());
    server.createAccount(QStringLiteral("bench@example.com"), QStringLiteral("secret-pass-1"));
    store->save(Json::decode<AuthSession>(Json::serialize(server.signIn(QStringLiteral("bench@example.com")).json)));
    AppViewModel& vm = interview.vm();

    // The recogniser's results as the live adapter hands them on: each
    // update the utterances ended so far and then the live words.
    TranscriptAdapter adapter(TranscriptAdapter::Style::cumulative, 0);
    const auto hear = [&](const QString& text, bool isFinal) {
        if (const auto out = adapter.adapt(SpeechEngineResult{text, isFinal, {}}))
            vm.handleTranscriptUpdate(out->update);
    };
    std::vector<double> millis;
    int n = 0;
    for (auto _ : state) {
        ++n;
        const QString question = isFinal ? QStringLiteral("Number %1 asks what gradient descent is?").arg(n)
                                         : QStringLiteral("Number %1 asks about gradient descent in detail").arg(n);
        vm.setShortAnswer(QString()); // the previous answer
        if (isFinal)
            hear(QStringLiteral("Number %1 asks what").arg(n), false);
        QElapsedTimer timer;
        timer.start();
        hear(question, isFinal);
        double prescribed = 0;
        if (!isFinal) {
            const auto candidate = vm.currentAnswerQuestionCandidate();
            prescribed = candidate ? double(vm.pauseCheckDelay(*candidate).count()) : 0;
        }
        if (!spinUntil([&] { return !vm.shortAnswer().isEmpty(); }, 10000)) {
            state.SkipWithError("no delta arrived");
            return;
        }
        millis.push_back(double(timer.nsecsElapsed()) / 1e6 - prescribed);
        spinUntil([&] { return !vm.isAnswerStreaming(); }, 10000);
        // The utterance ends in the words answered at the pause.
        if (!isFinal)
            hear(question + QLatin1Char('.'), true);
        spinUntil([] { return false; }, 800); // finalisation
    }
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["max_ms"] = millis.back();
}
BENCHMARK(BM_FirstDeltaAfterTranscript)->Arg(1)->Arg(0)->Iterations(briefOr(10))->Unit(benchmark::kMillisecond);

} // namespace
