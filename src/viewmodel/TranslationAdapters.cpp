/*
 * Answers questions about languages and about a pair's status from a translation engine. Loading
 * asks the engine in rounds until it knows the installable pairs, then wraps the catalog in a
 * view; a result equal to the built-in catalog is replaced by one shared fallback view. The view
 * turns the catalog's Qt lists into vectors, keeping the two full listings and building the
 * per-language ones anew for each call.
 */
#include "viewmodel/TranslationAdapters.h"

#include "translation/LocalTranslationAvailabilityChecker.h"
#include "translation/SupportedLanguageCatalogLoader.h"
#include "translation/TranslationEngine.h"

#include <QCoroFuture>
#include <QFutureInterface>
#include <QObject>

namespace {
std::vector<SupportedTranslationLanguage> toVector(const QList<SupportedTranslationLanguage>& list)
{
    return std::vector<SupportedTranslationLanguage>(list.begin(), list.end());
}
} // namespace

SupportedLanguageCatalogView::SupportedLanguageCatalogView(SupportedLanguageCatalog catalog)
    : m_catalog(std::move(catalog))
{
}

const std::vector<SupportedTranslationLanguage>& SupportedLanguageCatalogView::sourceLanguages() const
{
    // Both lists are filled together on the first request, once even when threads ask at the same
    // time; later calls return references to the same unchanged vectors.
    std::call_once(m_listing, [this] {
        m_sources = toVector(m_catalog.sourceLanguages());
        m_targets = toVector(m_catalog.targetLanguages());
    });
    return m_sources;
}

const std::vector<SupportedTranslationLanguage>& SupportedLanguageCatalogView::targetLanguages() const
{
    // Called for its side effect: without it the targets would still be empty when nobody had
    // asked for the sources.
    sourceLanguages();
    return m_targets;
}

std::optional<SupportedTranslationLanguage> SupportedLanguageCatalogView::offeredSource(
    const SupportedTranslationLanguage& language) const
{
    return m_catalog.offeredSource(language.translationIdentifier());
}

std::optional<SupportedTranslationLanguage> SupportedLanguageCatalogView::offeredTarget(
    const SupportedTranslationLanguage& language) const
{
    return m_catalog.offeredTarget(language.translationIdentifier());
}

bool SupportedLanguageCatalogView::supportsTranslation(const SupportedTranslationLanguage& source,
                                                       const SupportedTranslationLanguage& target) const
{
    return m_catalog.supportsTranslation(source, target);
}

bool SupportedLanguageCatalogView::isInstalled(const SupportedTranslationLanguage& source,
                                               const SupportedTranslationLanguage& target) const
{
    return m_catalog.isInstalled(source, target);
}

std::vector<SupportedTranslationLanguage> SupportedLanguageCatalogView::availableTargetLanguages(
    const SupportedTranslationLanguage& source) const
{
    return toVector(m_catalog.availableTargetLanguages(source));
}

std::vector<SupportedTranslationLanguage> SupportedLanguageCatalogView::availableSourceLanguages(
    const SupportedTranslationLanguage& target) const
{
    return toVector(m_catalog.availableSourceLanguages(target));
}

EngineLanguageCatalogLoader::EngineLanguageCatalogLoader(std::shared_ptr<TranslationEngine> engine,
                                                         std::shared_ptr<const SpeechLocaleSource> speechLocales)
    : m_engine(std::move(engine))
    , m_speechLocales(std::move(speechLocales))
    , m_fallback(std::make_shared<SupportedLanguageCatalogView>(SupportedLanguageCatalogLoader::fallbackCatalog()))
{
}

QCoro::Task<std::shared_ptr<const LanguageCatalog>> EngineLanguageCatalogLoader::load()
{
    // Held by this frame until the worker is done, whatever happens to the loader.
    const std::shared_ptr<TranslationEngine> engine = m_engine;
    const std::shared_ptr<const SpeechLocaleSource> speechLocales = m_speechLocales;
    std::shared_ptr<const LanguageCatalog> fallback = m_fallback;
    SupportedLanguageCatalog catalog;
    for (;;) {
        // Listening before asking: an answer that comes in between is not missed.
        const auto listener = std::make_unique<QObject>();
        QFutureInterface<void> announced;
        announced.reportStarted();
        // The callback's copy of `announced` shares its state with the one awaited below, and both
        // it and the listener are made anew in each round.
        engine->onStatusesChanged(listener.get(), [announced]() mutable {
            // Should several announcements arrive in one round, the first finishes the future and
            // the others do nothing.
            if (!announced.isFinished())
                announced.reportFinished();
        });
        catalog = co_await SupportedLanguageCatalogLoader::load(*engine, *speechLocales);
        if (engine->knowsInstallablePairs())
            break;
        // An announcement that came during the load has already finished this future, so the next
        // round starts without waiting for another; otherwise the load waits here. The next
        // round's catalog replaces this one, with no merging.
        co_await announced.future();
    }
    // Nothing usable here: the built-in catalog itself, so the view model
    // knows it has learnt nothing of this machine's languages.
    if (catalog == SupportedLanguageCatalogLoader::fallbackCatalog())
        co_return fallback;
    co_return std::make_shared<SupportedLanguageCatalogView>(std::move(catalog));
}

// The languages come by value and the engine pointer is copied into the frame, so what the checker
// works on outlives a suspension even if this object goes away meanwhile.
QCoro::Task<LocalTranslationAvailabilityStatus> EngineTranslationAvailability::currentStatus(
    SupportedTranslationLanguage source, SupportedTranslationLanguage target)
{
    const std::shared_ptr<const TranslationEngine> engine = m_engine;
    const LocalTranslationAvailabilityChecker checker(*engine);
    co_return co_await checker.currentStatus(source.localeLanguage(), target.localeLanguage());
}
