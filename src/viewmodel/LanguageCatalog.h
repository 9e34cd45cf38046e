#pragma once

#include "models/TranslationLanguage.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

// The offered source and target languages and which pairs can be translated.
class LanguageCatalog {
public:
    virtual ~LanguageCatalog() = default;

    virtual const std::vector<SupportedTranslationLanguage>& sourceLanguages() const = 0;
    virtual const std::vector<SupportedTranslationLanguage>& targetLanguages() const = 0;
    // False when both translation identifiers are equal.
    virtual bool supportsTranslation(const SupportedTranslationLanguage& source,
                                     const SupportedTranslationLanguage& target) const = 0;
    // Offered and translatable now, without a pack to download first. Where
    // the catalog cannot tell, every offered pair counts as installed.
    virtual bool isInstalled(const SupportedTranslationLanguage& source, const SupportedTranslationLanguage& target) const
    {
        return supportsTranslation(source, target);
    }
    // The targets the source reaches, in catalog order.
    virtual std::vector<SupportedTranslationLanguage> availableTargetLanguages(const SupportedTranslationLanguage& source) const = 0;
    // The sources that reach the target, in catalog order.
    virtual std::vector<SupportedTranslationLanguage> availableSourceLanguages(const SupportedTranslationLanguage& target) const = 0;
    // The offered source (target) with the language's translation identifier.
    // A catalog that lists in name order answers without ordering its lists.
    virtual std::optional<SupportedTranslationLanguage> offeredSource(const SupportedTranslationLanguage& language) const
    {
        return withIdentifierOf(sourceLanguages(), language);
    }
    virtual std::optional<SupportedTranslationLanguage> offeredTarget(const SupportedTranslationLanguage& language) const
    {
        return withIdentifierOf(targetLanguages(), language);
    }

private:
    static std::optional<SupportedTranslationLanguage> withIdentifierOf(const std::vector<SupportedTranslationLanguage>& languages,
                                                                        const SupportedTranslationLanguage& language)
    {
        for (const SupportedTranslationLanguage& offered : languages)
            if (offered.matchesTranslationIdentifier(language.translationIdentifier()))
                return offered;
        return std::nullopt;
    }
};

// Where catalogs come from: a built-in fallback, available at once, and the
// catalog of what this machine offers, built off the main thread.
class LanguageCatalogLoader {
public:
    virtual ~LanguageCatalogLoader() = default;
    virtual std::shared_ptr<const LanguageCatalog> fallbackCatalog() const = 0;
    // Never fails: gives the fallback itself (the same object) when nothing
    // usable is installed.
    virtual QCoro::Task<std::shared_ptr<const LanguageCatalog>> load() = 0;
};
