/*
 * Turns the engine's language identifiers and the recognisers' locales into a finished catalog.
 * buildCatalog pairs each language with a speech locale and picks the sources; then a table of
 * pairs is made, by asking the engine or, for the built-in list, by taking every pair;
 * finalizeCatalog drops the languages left without a pair. loadNow runs these steps in this order
 * and adds the installed pairs last, and load does the same on a pool thread. When the engine
 * names no languages or no usable pair is left, the built-in catalog is returned.
 */
#include "SupportedLanguageCatalogLoader.h"

#include "LocalizedCompare.h"
#include "SpeechLocaleSource.h"
#include "TranslationEngine.h"

#include <QCoroFuture>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace SupportedLanguageCatalogLoader {

using Language = SupportedTranslationLanguage;

namespace Building {

// Maps a translation identifier to the speech locale wanted for it. preferredSpeechLocale tries
// the full identifier before its base language, so the entry for "zh-TW" takes precedence over the
// one for "zh".
const QHash<QString, QString>& preferredSpeechLocaleMap()
{
    static const QHash<QString, QString> map{
        {"ar", "ar-SA"}, {"ar-AE", "ar-SA"}, {"de", "de-DE"}, {"en", "en-US"}, {"en-GB", "en-GB"},
        {"es", "es-ES"}, {"fr", "fr-FR"},    {"hi", "hi-IN"}, {"id", "id-ID"}, {"it", "it-IT"},
        {"ja", "ja-JP"}, {"ko", "ko-KR"},    {"nl", "nl-NL"}, {"pl", "pl-PL"}, {"pt", "pt-PT"},
        {"ru", "ru-RU"}, {"th", "th-TH"},    {"tr", "tr-TR"}, {"uk", "uk-UA"}, {"vi", "vi-VN"},
        {"zh", "zh-CN"}, {"zh-TW", "zh-TW"},
    };
    return map;
}

// A higher score is better. For normalised spellings, "en-US" gets 100 as a preferred locale and
// 10 for its two parts, 110 in all; "en-AU" gets 10 and a bare "en" gets 0. "hi-Latn" has two
// parts but loses 20 for its script, which leaves -10, behind a bare "hi".
int speechLocaleScore(const QString& localeIdentifier)
{
    // Collected once from the map's values, since the map can be searched quickly only by its keys
    // and the sort asks for scores again and again.
    static const QSet<QString> preferred = [] {
        QSet<QString> values;
        for (const QString& value : preferredSpeechLocaleMap())
            values.insert(value);
        return values;
    }();
    const QString normalized = Language::normalizeLocaleIdentifier(localeIdentifier);
    int score = 0;
    if (preferred.contains(normalized))
        score += 100;
    const QStringList parts = normalized.split(QLatin1Char('-'));
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty())
        score += 10;
    const QString lower = normalized.toLower();
    if (lower.contains(QStringLiteral("latn")) || lower.contains(QStringLiteral("translit")))
        score -= 20;
    return score;
}

bool speechLocaleSort(const QString& lhs, const QString& rhs)
{
    const int left = speechLocaleScore(lhs);
    const int right = speechLocaleScore(rhs);
    if (left != right)
        return left > right;
    // Equal scores are settled by collation, so the choice does not hang on the order in which the
    // recognisers report their locales.
    return LocalizedCompare::standardLess(lhs, rhs);
}

// Tries three ways, from the most exact to the loosest: a locale equal to the identifier, the
// locale the map wants, and the best-scoring one of the same base language. With "de-AT" and
// "de-DE" available, "de" matches neither exactly and gets "de-DE" from the map, although "de-AT"
// comes first. The result is spelled as in the list.
std::optional<QString> preferredSpeechLocale(const QString& translationIdentifier, const QStringList& availableLocales)
{
    const QString identifier = Language::normalizeTranslationIdentifier(translationIdentifier);
    // Only case is ignored here, so the locales must already be normalised, as buildCatalog passes
    // them: "en_US" would not match "en-US".
    for (const QString& locale : availableLocales) {
        if (locale.compare(identifier, Qt::CaseInsensitive) == 0)
            return locale;
    }
    const QString base = Language::baseLanguageIdentifier(identifier);
    const auto& map = preferredSpeechLocaleMap();
    auto entry = map.constFind(identifier);
    // The base language is asked only if the identifier has no entry of its own: "en-AU" is looked
    // up as "en" and so wants "en-US".
    if (entry == map.cend())
        entry = map.constFind(base);
    if (entry != map.cend()) {
        for (const QString& locale : availableLocales) {
            if (locale.compare(*entry, Qt::CaseInsensitive) == 0)
                return locale;
        }
    }
    QStringList sameBase;
    for (const QString& locale : availableLocales) {
        if (Language::baseLanguageIdentifier(locale) == base)
            sameBase.append(locale);
    }
    if (sameBase.isEmpty())
        return std::nullopt;
    std::stable_sort(sameBase.begin(), sameBase.end(), speechLocaleSort);
    return sameBase.first();
}

SupportedLanguageCatalog buildCatalog(const QStringList& translationIdentifiers,
                                      const QStringList& speechLocaleIdentifiers)
{
    QStringList identifiers;
    for (const QString& raw : translationIdentifiers) {
        const QString normalized = Language::normalizeTranslationIdentifier(raw);
        // Different spellings of one language become a single entry, at the place of the first.
        if (!identifiers.contains(normalized))
            identifiers.append(normalized);
    }
    QStringList locales;
    for (const QString& raw : speechLocaleIdentifiers) {
        const QString normalized = Language::normalizeLocaleIdentifier(raw);
        if (!locales.contains(normalized))
            locales.append(normalized);
    }
    QList<Language> targets;
    for (const QString& identifier : std::as_const(identifiers))
        targets.append(Language(identifier, preferredSpeechLocale(identifier, locales)));
    // Sources are picked from the finished targets, so each source is also a target and carries
    // the same speech locale.
    QList<Language> sources;
    for (const Language& language : std::as_const(targets)) {
        if (language.isSpeechRecognizable())
            sources.append(language);
    }
    // The pair table is still empty, so this catalog supports no translation yet. Callers take its
    // lists as given, work out the pairs and pass both to finalizeCatalog.
    return SupportedLanguageCatalog(sources, targets, {}).inNameOrder();
}

SupportedLanguageCatalog::TargetMap buildSupportedTargetIdentifiersBySource(const TranslationEngine& engine,
                                                                           const QList<Language>& sourceLanguages,
                                                                           const QList<Language>& targetLanguages)
{
    // One status query per ordered pair. The engine answers from an index in
    // memory, so the probe runs on this thread, source after source.
    SupportedLanguageCatalog::TargetMap map;
    for (const Language& source : sourceLanguages) {
        QSet<QString> supported;
        for (const Language& target : targetLanguages) {
            if (target.translationIdentifier() == source.translationIdentifier())
                continue;
            // Every status but unsupported counts, so a pair that is not installed is offered too;
            // installedTargetIdentifiersBySource tells the two apart later.
            if (engine.status(source.localeLanguage(), target.localeLanguage()) != TranslationPairStatus::unsupported)
                supported.insert(target.translationIdentifier());
        }
        // A source without a supported target is entered with an empty set, which finalizeCatalog
        // treats like a missing entry.
        map.insert(source.translationIdentifier(), supported);
    }
    return map;
}

SupportedLanguageCatalog::TargetMap installedTargetIdentifiersBySource(const TranslationEngine& engine,
                                                                       const SupportedLanguageCatalog& catalog)
{
    SupportedLanguageCatalog::TargetMap map;
    for (const Language& source : catalog.sourceLanguagesAsGiven()) {
        QSet<QString> installed;
        for (const Language& target : catalog.targetLanguagesAsGiven()) {
            // supportsTranslation comes first, so the engine is asked only about offered pairs.
            if (catalog.supportsTranslation(source, target)
                && engine.status(source.localeLanguage(), target.localeLanguage()) == TranslationPairStatus::installed)
                installed.insert(target.translationIdentifier());
        }
        map.insert(source.translationIdentifier(), installed);
    }
    return map;
}

SupportedLanguageCatalog::TargetMap fallbackSupportedTargetIdentifiersBySource(const QList<Language>& sourceLanguages,
                                                                              const QList<Language>& targetLanguages)
{
    SupportedLanguageCatalog::TargetMap map;
    for (const Language& source : sourceLanguages) {
        QSet<QString> targets;
        for (const Language& target : targetLanguages) {
            // Leaves out just the language itself: with 21 different targets, a source among them
            // gets 20.
            if (target.translationIdentifier() != source.translationIdentifier())
                targets.insert(target.translationIdentifier());
        }
        map.insert(source.translationIdentifier(), targets);
    }
    return map;
}

// Removes sources without targets, then targets that no kept source reaches. Given the sources de
// and en, the targets de, en and fr, and a table with de to en only, en goes as a source, and de
// and fr go as targets; de to en remains.
SupportedLanguageCatalog finalizeCatalog(const QList<Language>& sourceLanguages, const QList<Language>& targetLanguages,
                                         const SupportedLanguageCatalog::TargetMap& supportedTargetIdentifiersBySource)
{
    QList<Language> keptSources;
    QSet<QString> usedTargets;
    for (const Language& source : sourceLanguages) {
        // value() gives an empty set for a source the table does not know, so such a source is
        // dropped as well.
        const QSet<QString> targets = supportedTargetIdentifiersBySource.value(source.translationIdentifier());
        if (targets.isEmpty())
            continue;
        keptSources.append(source);
        usedTargets.unite(targets);
    }
    QList<Language> keptTargets;
    for (const Language& target : targetLanguages) {
        if (usedTargets.contains(target.translationIdentifier()))
            keptTargets.append(target);
    }
    SupportedLanguageCatalog::TargetMap map;
    for (const Language& source : std::as_const(keptSources))
        map.insert(source.translationIdentifier(),
                   supportedTargetIdentifiersBySource.value(source.translationIdentifier()) & usedTargets);
    return SupportedLanguageCatalog(keptSources, keptTargets, map);
}

} // namespace Building

const SupportedLanguageCatalog& fallbackCatalog()
{
    // Built at the first call; other threads that call meanwhile wait for it, and afterwards all
    // share the one object.
    static const SupportedLanguageCatalog catalog = [] {
        const QStringList identifiers{"ar-AE", "de", "en", "en-GB", "es", "fr", "hi", "id", "it", "ja", "ko",
                                      "nl",    "pl", "pt", "ru",    "th", "tr", "uk", "vi", "zh", "zh-TW"};
        const QStringList locales{"ar-SA", "de-DE", "en-US", "en-GB", "es-ES", "fr-FR", "hi-IN",
                                  "id-ID", "it-IT", "ja-JP", "ko-KR", "nl-NL", "pl-PL", "pt-PT",
                                  "ru-RU", "th-TH", "tr-TR", "uk-UA", "vi-VN", "zh-CN", "zh-TW"};
        // Each identifier finds a locale in the second list, directly or through the map: "ar-AE"
        // gets "ar-SA" and "zh" gets "zh-CN".
        const SupportedLanguageCatalog candidate = Building::buildCatalog(identifiers, locales);
        const auto map = Building::fallbackSupportedTargetIdentifiersBySource(candidate.sourceLanguagesAsGiven(),
                                                                              candidate.targetLanguagesAsGiven());
        // finalizeCatalog returns a catalog in the given order, so the name order has to be
        // requested again.
        return Building::finalizeCatalog(candidate.sourceLanguagesAsGiven(), candidate.targetLanguagesAsGiven(), map)
            .inNameOrder();
    }();
    return catalog;
}

SupportedLanguageCatalog loadNow(const TranslationEngine& engine, const SpeechLocaleSource& speechLocales)
{
    const QStringList translationIdentifiers = engine.supportedLanguages();
    // Without languages there is nothing to probe, so the recognisers are not even asked.
    if (translationIdentifiers.isEmpty())
        return fallbackCatalog();
    QStringList locales;
    for (const QString& locale : speechLocales.supportedSpeechLocaleIdentifiers()) {
        const QString normalized = Language::normalizeLocaleIdentifier(locale);
        if (!locales.contains(normalized))
            locales.append(normalized);
    }
    const SupportedLanguageCatalog candidate = Building::buildCatalog(translationIdentifiers, locales);
    const auto map = Building::buildSupportedTargetIdentifiersBySource(engine, candidate.sourceLanguagesAsGiven(),
                                                                       candidate.targetLanguagesAsGiven());
    SupportedLanguageCatalog finished =
        Building::finalizeCatalog(candidate.sourceLanguagesAsGiven(), candidate.targetLanguagesAsGiven(), map)
            .inNameOrder();
    // Reached when no language qualifies as a source or the engine supports none of the pairs. The
    // built-in catalog carries no installed table, so isInstalled accepts all its offered pairs.
    if (finished.sourceLanguagesAsGiven().isEmpty() || finished.targetLanguagesAsGiven().isEmpty())
        return fallbackCatalog();
    // Done last because it asks about the pairs of the finished catalog only.
    return finished.withInstalledTargets(Building::installedTargetIdentifiersBySource(engine, finished));
}

QCoro::Task<SupportedLanguageCatalog> load(const TranslationEngine& engine, const SpeechLocaleSource& speechLocales)
{
    // The worker gets pointers to the caller's objects, not copies, so both must live until it has
    // ended.
    const TranslationEngine* e = &engine;
    const SpeechLocaleSource* s = &speechLocales;
    QFuture<SupportedLanguageCatalog> future = QtConcurrent::run([e, s] {
        // Mostly a wait for apt, up to its time limit: it gives its place in
        // the pool (a single core's only one) to the speech audit and the
        // permission checks meanwhile.
        QThreadPool::globalInstance()->releaseThread();
        // Takes the place back however loadNow ends, also by an exception. Without it the pool
        // would count one active thread too few and could go over its maximum.
        const auto takeBack = qScopeGuard([] { QThreadPool::globalInstance()->reserveThread(); });
        return loadNow(*e, *s);
    });
    // Awaiting suspends the coroutine instead of blocking the thread that called it.
    SupportedLanguageCatalog catalog = co_await future;
    co_return catalog;
}

} // namespace SupportedLanguageCatalogLoader
