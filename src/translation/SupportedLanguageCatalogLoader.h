#pragma once

#include "SupportedLanguageCatalog.h"

#include <QCoroTask>

#include <optional>

class SpeechLocaleSource;
class TranslationEngine;

// Builds the language catalog from what this machine offers: the translation
// engine's languages, the speech recognisers' locales and a probe of every
// ordered pair. Falls back to the built-in catalog when that yields nothing
// usable. Keeps no state, writes nothing, never logs.
namespace SupportedLanguageCatalogLoader {

// The built-in catalog: 21 languages, every ordered pair. Built once.
const SupportedLanguageCatalog& fallbackCatalog();

// Off the main thread; the engine and the source must outlive the task.
QCoro::Task<SupportedLanguageCatalog> load(const TranslationEngine& engine, const SpeechLocaleSource& speechLocales);
// The same work, on the calling thread.
SupportedLanguageCatalog loadNow(const TranslationEngine& engine, const SpeechLocaleSource& speechLocales);

// The building steps, shared with the fallback catalog.
namespace Building {

const QHash<QString, QString>& preferredSpeechLocaleMap();
// Lists in name order (SupportedLanguageCatalog::inNameOrder).
SupportedLanguageCatalog buildCatalog(const QStringList& translationIdentifiers,
                                      const QStringList& speechLocaleIdentifiers);
SupportedLanguageCatalog::TargetMap buildSupportedTargetIdentifiersBySource(
    const TranslationEngine& engine, const QList<SupportedTranslationLanguage>& sourceLanguages,
    const QList<SupportedTranslationLanguage>& targetLanguages);
// Of the catalog's offered pairs, those installed now.
SupportedLanguageCatalog::TargetMap installedTargetIdentifiersBySource(const TranslationEngine& engine,
                                                                       const SupportedLanguageCatalog& catalog);
SupportedLanguageCatalog::TargetMap fallbackSupportedTargetIdentifiersBySource(
    const QList<SupportedTranslationLanguage>& sourceLanguages,
    const QList<SupportedTranslationLanguage>& targetLanguages);
// Keeps the order it is given.
SupportedLanguageCatalog finalizeCatalog(const QList<SupportedTranslationLanguage>& sourceLanguages,
                                         const QList<SupportedTranslationLanguage>& targetLanguages,
                                         const SupportedLanguageCatalog::TargetMap& supportedTargetIdentifiersBySource);
std::optional<QString> preferredSpeechLocale(const QString& translationIdentifier, const QStringList& availableLocales);
int speechLocaleScore(const QString& localeIdentifier);
bool speechLocaleSort(const QString& lhs, const QString& rhs);

} // namespace Building

} // namespace SupportedLanguageCatalogLoader
