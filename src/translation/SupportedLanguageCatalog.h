#pragma once

#include "models/TranslationLanguage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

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
    QList<SupportedTranslationLanguage> availableTargetLanguages(const SupportedTranslationLanguage& source) const;
    QList<SupportedTranslationLanguage> availableSourceLanguages(const SupportedTranslationLanguage& target) const;

    friend bool operator==(const SupportedLanguageCatalog&, const SupportedLanguageCatalog&) = default;

private:
    QList<SupportedTranslationLanguage> m_sourceLanguages;
    QList<SupportedTranslationLanguage> m_targetLanguages;
    TargetMap m_supportedTargetIdentifiersBySource;
};
