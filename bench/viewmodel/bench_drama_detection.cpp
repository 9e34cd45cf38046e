// Drama mode's automatic source language: the cost of one transcript update's
// detection step (sample, recogniser, scores, confirmation) with the real
// fastText model on a 220-character transcript, against a bare fastText
// prediction of the same text with the same six hypotheses, run side by side.
#include "BenchFigures.h"
#include "ViewModelFakes.h"
#include "VirtualScheduler.h"

#include "viewmodel/AppViewModel.h"
#include "viewmodel/FastTextLanguageRecognizer.h"
#include "viewmodel/Services.h"

#include <QTemporaryDir>

#include <fasttext/fasttext.h>

#include "BenchBrief.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

// 220 characters of French dialogue.
QString frenchSample()
{
    const QString line = QStringLiteral("Tu sais, je ne pensais pas te revoir ici ce soir. Après tout ce qui s'est passé, "
                                        "je croyais que tu étais partie pour de bon, loin de cette ville et de nous tous. ");
    QString text;
    // One line is 162 characters, so two passes give 324 and the cut to 220 falls inside the
    // second copy, mid-word.
    while (text.size() < 220)
        text += line;
    return text.left(220);
}

// The framework's own time per iteration covers the reset and both predictions together; the
// counters hold the figures for each half.
void BM_DramaDetectionUpdate(benchmark::State& state)
{
    QTemporaryDir dir;
    FakeBackend backend;
    auto scheduler = std::make_shared<VirtualScheduler>();
    Services services = fakeServices(AppPaths::underRoot(dir.path()), scheduler, backend);
    auto recognizer = std::make_unique<FastTextLanguageRecognizer>();
    // Waiting here keeps the model's loading out of the timed updates, and must come before the
    // move below empties this pointer.
    if (!recognizer->waitUntilLoaded(std::chrono::seconds(60))) {
        state.SkipWithError("lid.176.ftz did not load");
        return;
    }
    services.languageRecognizer = std::move(recognizer);
    AppViewModel vm(std::move(services));
    // The pair's source is English, so French as the final candidate has to come from detection
    // and not from these preferences.
    vm.updatePreferences([](AppPreferences& p) {
        p.mode = AppMode::drama;
        p.dramaSourceLanguageMode = DramaSourceLanguageMode::automatic;
        p.dramaTranslationPair = TranslationPair{SupportedTranslationLanguage::english(),
                                                 SupportedTranslationLanguage::simplifiedChinese()};
    });
    vm.setIsSessionRunning(true);

    fasttext::FastText raw;
    raw.loadModel(FastTextLanguageRecognizer::defaultModelPath().toStdString());
    const QString text = frenchSample();
    // Converted once outside the loop, so the baseline does not pay for the UTF-8 conversion.
    const std::string line = text.toStdString();

    std::vector<double> detection;
    std::vector<double> baseline;
    for (auto _ : state) {
        // Every update is a first partial sighting: analysed, never confirmed.
        vm.resetDramaAutoDetectionState(false, DramaAutoDetectionPhase::analyzing);
        // Started after the reset, so only the detection step is counted.
        double start = threadCpuMicros();
        benchmark::DoNotOptimize(vm.maybeAutoDetectDramaSourceLanguage(text, false));
        detection.push_back(threadCpuMicros() - start);

        start = threadCpuMicros();
        // predictLine consumes its stream, so each iteration needs a new one; its construction
        // counts towards the baseline.
        std::istringstream input(line);
        std::vector<std::pair<fasttext::real, std::string>> predictions;
        // A threshold of 0.0 keeps unlikely labels, so the limit of six decides how many come
        // back.
        raw.predictLine(input, predictions, 6, 0.0);
        benchmark::DoNotOptimize(predictions.data());
        baseline.push_back(threadCpuMicros() - start);
    }
    // Looks at what the last iteration left behind, since each reset comes before its detection.
    if (vm.state().drama.candidate != SupportedTranslationLanguage::french())
        state.SkipWithError("the sample was not taken for French");
    std::sort(detection.begin(), detection.end());
    std::sort(baseline.begin(), baseline.end());
    // Needs a sorted, non-empty vector. The index rounds down: of 3000 samples, p50 is index 1499
    // and p99 index 2969.
    const auto at = [](const std::vector<double>& v, double q) { return v[size_t(q * double(v.size() - 1))]; };
    state.counters["p50_us"] = at(detection, 0.50);
    state.counters["p99_us"] = at(detection, 0.99);
    state.counters["baseline_p50_us"] = at(baseline, 0.50);
    // A ratio of two medians, each sorted on its own, not the median of per-iteration ratios.
    state.counters["p50_ratio"] = at(detection, 0.50) / at(baseline, 0.50);
}
// A fixed iteration count sets the number of samples behind the percentiles, whatever the speed of
// the machine.
BENCHMARK(BM_DramaDetectionUpdate)->Iterations(briefOr(3000))->Unit(benchmark::kMicrosecond);

} // namespace
