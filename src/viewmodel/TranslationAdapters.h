#pragma once

#include "translation/SpeechLocaleSource.h"
#include "translation/SupportedLanguageCatalog.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/TranslationAvailability.h"

#include <mutex>

class TranslationEngine;

// The translation subsystem behind the view model's role interfaces.

// A catalog value of the translation subsystem, as the view model reads it.
class SupportedLanguageCatalogView final : public LanguageCatalog {
public:
    explicit SupportedLanguageCatalogView(SupportedLanguageCatalog catalog);

    const std::vector<SupportedTranslationLanguage>& sourceLanguages() const override;
    const std::vector<SupportedTranslationLanguage>& targetLanguages() const override;
    std::optional<SupportedTranslationLanguage> offeredSource(const SupportedTranslationLanguage& language) const override;
    std::optional<SupportedTranslationLanguage> offeredTarget(const SupportedTranslationLanguage& language) const override;
    bool supportsTranslation(const SupportedTranslationLanguage& source,
                             const SupportedTranslationLanguage& target) const override;
    bool isInstalled(const SupportedTranslationLanguage& source, const SupportedTranslationLanguage& target) const override;
    std::vector<SupportedTranslationLanguage> availableTargetLanguages(const SupportedTranslationLanguage& source) const override;
    std::vector<SupportedTranslationLanguage> availableSourceLanguages(const SupportedTranslationLanguage& target) const override;

private:
    SupportedLanguageCatalog m_catalog;
    // Listed when first asked (see SupportedLanguageCatalog::inNameOrder).
    mutable std::once_flag m_listing;
    mutable std::vector<SupportedTranslationLanguage> m_sources;
    mutable std::vector<SupportedTranslationLanguage> m_targets;
};

// The built-in catalog, and the machine's catalog built from the engine's
// languages and the speech recogniser's locales. A load in flight keeps both
// alive: it runs on a worker that may outlast the view model. While the
// engine does not know yet which pairs can be installed (apt has not
// answered), the load waits for it: a catalog of the installed pairs alone
// would take the user's chosen pair for unsupported and replace it.
class EngineLanguageCatalogLoader final : public LanguageCatalogLoader {
public:
    EngineLanguageCatalogLoader(std::shared_ptr<TranslationEngine> engine,
                                std::shared_ptr<const SpeechLocaleSource> speechLocales);
    std::shared_ptr<const LanguageCatalog> fallbackCatalog() const override { return m_fallback; }
    QCoro::Task<std::shared_ptr<const LanguageCatalog>> load() override;

private:
    std::shared_ptr<TranslationEngine> m_engine;
    std::shared_ptr<const SpeechLocaleSource> m_speechLocales;
    std::shared_ptr<const LanguageCatalog> m_fallback;
};

// The same for the availability query, which also runs on a worker.
class EngineTranslationAvailability final : public TranslationAvailabilityChecker {
public:
    explicit EngineTranslationAvailability(std::shared_ptr<const TranslationEngine> engine) : m_engine(std::move(engine)) {}
    QCoro::Task<LocalTranslationAvailabilityStatus> currentStatus(SupportedTranslationLanguage source,
                                                                  SupportedTranslationLanguage target) override;

private:
    std::shared_ptr<const TranslationEngine> m_engine;
};
