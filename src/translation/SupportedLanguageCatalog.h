#pragma once

#include "models/TranslationLanguage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The offered source and target languages and which source-to-target
// combinations work here. An immutable value; the view model replaces its
// whole catalog when the loader delivers. Queries compare translation
// identifiers only, exactly and case-sensitively.
class SupportedLanguageCatalog {
public:
    using TargetMap = QHash<QString, QSet<QString>>;

    SupportedLanguageCatalog(); // empty: offers nothing
    // The languages listed in the order given.
    SupportedLanguageCatalog(QList<SupportedTranslationLanguage> sourceLanguages,
                             QList<SupportedTranslationLanguage> targetLanguages,
                             TargetMap supportedTargetIdentifiersBySource);
    // The same catalog listing its languages by their names in the user's
    // language (numbers by value), equal names in the order given. Ordered
    // when first listed, on whichever thread asks: ordering loads ICU's
    // collation and locale names, which a start that shows no language list
    // does without.
    SupportedLanguageCatalog inNameOrder() const;

    const QList<SupportedTranslationLanguage>& sourceLanguages() const;
    const QList<SupportedTranslationLanguage>& targetLanguages() const;
    // The same languages in the order given, for work that needs no order.
    const QList<SupportedTranslationLanguage>& sourceLanguagesAsGiven() const;
    const QList<SupportedTranslationLanguage>& targetLanguagesAsGiven() const;
    // The offered language of that translation identifier (any case), found
    // without listing the languages in order.
    std::optional<SupportedTranslationLanguage> offeredSource(const QString& translationIdentifier) const;
    std::optional<SupportedTranslationLanguage> offeredTarget(const QString& translationIdentifier) const;
    const TargetMap& supportedTargetIdentifiersBySource() const { return m_supportedTargetIdentifiersBySource; }

    bool supportsTranslation(const SupportedTranslationLanguage& from, const SupportedTranslationLanguage& to) const;
    // Offered and translatable now, without a pack to download first. A
    // catalog that was not told which pairs are installed takes every
    // offered pair for installed.
    bool isInstalled(const SupportedTranslationLanguage& from, const SupportedTranslationLanguage& to) const;
    // The same catalog, knowing which of its pairs are installed.
    SupportedLanguageCatalog withInstalledTargets(TargetMap installedTargetIdentifiersBySource) const;
    QList<SupportedTranslationLanguage> availableTargetLanguages(const SupportedTranslationLanguage& source) const;
    QList<SupportedTranslationLanguage> availableSourceLanguages(const SupportedTranslationLanguage& target) const;

    // Equal when they list the same languages the same way and offer the same pairs.
    friend bool operator==(const SupportedLanguageCatalog& a, const SupportedLanguageCatalog& b);

private:
    struct Listing;
    const Listing& listed() const;

    // Shared by copies: the languages as given, and their order once listed.
    std::shared_ptr<Listing> m_listing;
    TargetMap m_supportedTargetIdentifiersBySource;
    std::optional<TargetMap> m_installedTargetIdentifiersBySource;
};
