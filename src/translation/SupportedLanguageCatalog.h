#pragma once

#include "models/TranslationLanguage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The offered source and target languages and which source-to-target
// combinations work here. An immutable value; the view model replaces its
// whole catalog when the loader delivers. Queries compare translation
// identifiers only, exactly and case-sensitively.
class SupportedLanguageCatalog {
public:
    using TargetMap = QHash<QString, QSet<QString>>;

    SupportedLanguageCatalog() = default; // empty: offers nothing
    SupportedLanguageCatalog(QList<SupportedTranslationLanguage> sourceLanguages,
                             QList<SupportedTranslationLanguage> targetLanguages,
                             TargetMap supportedTargetIdentifiersBySource);

    const QList<SupportedTranslationLanguage>& sourceLanguages() const { return m_sourceLanguages; }
    const QList<SupportedTranslationLanguage>& targetLanguages() const { return m_targetLanguages; }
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

    friend bool operator==(const SupportedLanguageCatalog&, const SupportedLanguageCatalog&) = default;

private:
    QList<SupportedTranslationLanguage> m_sourceLanguages;
    QList<SupportedTranslationLanguage> m_targetLanguages;
    TargetMap m_supportedTargetIdentifiersBySource;
    std::optional<TargetMap> m_installedTargetIdentifiersBySource;
};
