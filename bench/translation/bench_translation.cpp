// Needs the Apertium pairs that scripts/install-deps installs.
#include "translation/ApertiumTranslationEngine.h"
#include "translation/SpeechLocaleSource.h"
#include "translation/SupportedLanguageCatalogLoader.h"

#include <QCoreApplication>

#include "BenchBrief.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// Translates on the engine's worker and waits on this thread for the report.
QString translateNow(ApertiumTranslationEngine& engine, const QString& source, const QString& target,
                     const QString& text)
{
    std::optional<TranslationOutcome> result;
    QObject receiver;
    engine.translate(source, target, text, &receiver, [&](const TranslationOutcome& o) { result = o; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return result->isSuccess() ? result->text() : QString();
}

ApertiumTranslationEngine::Config quietConfig()
{
    ApertiumTranslationEngine::Config config;
    config.listPackages = [](auto, auto&) { return QStringList{}; }; // apt is not what is measured
    return config;
}

// One sentence on a warm English -> Spanish pipeline.
void BM_WarmSentence(benchmark::State& state)
{
    ApertiumTranslationEngine engine(quietConfig());
    translateNow(engine, "en", "es", "Warm up.");
    for (auto _ : state)
        benchmark::DoNotOptimize(translateNow(engine, "en", "es", "The students listen to the teacher in the classroom."));
}
BENCHMARK(BM_WarmSentence)->Unit(benchmark::kMillisecond);

// A direction's first sentence: the pipeline's processes start and load their data.
void BM_ColdDirection(benchmark::State& state)
{
    for (auto _ : state) {
        ApertiumTranslationEngine engine(quietConfig());
        benchmark::DoNotOptimize(translateNow(engine, "fr", "es", "Le chat est noir."));
    }
}
BENCHMARK(BM_ColdDirection)->Unit(benchmark::kMillisecond)->Iterations(briefOr(5));

class FixedSpeechLocales final : public SpeechLocaleSource {
public:
    explicit FixedSpeechLocales(QStringList locales)
        : m_locales(std::move(locales))
    {
    }
    QStringList supportedSpeechLocaleIdentifiers() const override { return m_locales; }

private:
    QStringList m_locales;
};

// The catalog as the app loads it at launch, from a fresh engine (apt included).
void BM_CatalogProbeAtLaunch(benchmark::State& state)
{
    // Every language recognisable, so every ordered pair is probed.
    const FixedSpeechLocales speech({"en-US", "fr-FR", "es-ES", "ca-ES", "pt-PT", "it-IT", "de-DE", "nl-NL", "gl-ES",
                                     "eu-ES", "ro-RO", "oc-FR", "sv-SE", "da-DK", "nb-NO", "ru-RU", "uk-UA", "pl-PL",
                                     "bg-BG", "mk-MK", "is-IS", "af-ZA", "id-ID", "ms-MY", "ur-PK", "hi-IN"});
    for (auto _ : state) {
        ApertiumTranslationEngine engine({});
        benchmark::DoNotOptimize(SupportedLanguageCatalogLoader::loadNow(engine, speech));
    }
}
BENCHMARK(BM_CatalogProbeAtLaunch)->Unit(benchmark::kMillisecond)->Iterations(briefOr(3));

} // namespace
