/*
 * Holds the offered languages with their translatable pairs and answers queries on them by
 * translation identifier. Copies share one Listing through a pointer, so the lists are put in
 * order at most once for all of them, by the first call that needs the order. The pair tables
 * belong to each catalog itself, so adding installed pairs leaves the listing shared. Lookups of a
 * single language search the lists as given and do not set off the sort.
 */
#include "SupportedLanguageCatalog.h"

#include "LocalizedCompare.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

using Language = SupportedTranslationLanguage;

// The given lists and byName are set while a catalog is being made and stay unchanged afterwards,
// so they can be read without a lock. The fields sources and targets are empty until the ordering
// flag has fired; read them through listed().
struct SupportedLanguageCatalog::Listing {
    QList<Language> givenSources;
    QList<Language> givenTargets;
    bool byName = false;
    std::once_flag ordering;
    QList<Language> sources;
    QList<Language> targets;
};

namespace {

// Each name asked once: ICU builds a display name anew on every call.
QList<Language> orderedByName(const QList<Language>& languages)
{
    std::vector<std::pair<QString, Language>> named;
    named.reserve(size_t(languages.size()));
    for (const Language& language : languages)
        named.emplace_back(language.displayName(), language);
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return LocalizedCompare::standardLess(a.first, b.first);
    });
    QList<Language> ordered;
    ordered.reserve(languages.size());
    for (auto& entry : named)
        ordered.append(std::move(entry.second));
    return ordered;
}

// The first match wins and is returned as a copy; without a match the result is empty.
std::optional<Language> withIdentifier(const QList<Language>& languages, const QString& translationIdentifier)
{
    for (const Language& language : languages)
        if (language.matchesTranslationIdentifier(translationIdentifier))
            return language;
    return std::nullopt;
}

} // namespace

// Delegates so that m_listing is set here too: the methods dereference it without a check.
SupportedLanguageCatalog::SupportedLanguageCatalog()
    : SupportedLanguageCatalog({}, {}, {})
{
}

SupportedLanguageCatalog::SupportedLanguageCatalog(QList<SupportedTranslationLanguage> sourceLanguages,
                                                   QList<SupportedTranslationLanguage> targetLanguages,
                                                   TargetMap supportedTargetIdentifiersBySource)
    : m_listing(std::make_shared<Listing>())
    , m_supportedTargetIdentifiersBySource(std::move(supportedTargetIdentifiersBySource))
{
    m_listing->givenSources = std::move(sourceLanguages);
    m_listing->givenTargets = std::move(targetLanguages);
}

SupportedLanguageCatalog SupportedLanguageCatalog::inNameOrder() const
{
    // The copy takes over both pair tables. Its listing must be a new one, because setting byName
    // in the shared one would change the order of this catalog and its copies as well.
    SupportedLanguageCatalog catalog = *this;
    catalog.m_listing = std::make_shared<Listing>();
    catalog.m_listing->givenSources = m_listing->givenSources;
    catalog.m_listing->givenTargets = m_listing->givenTargets;
    catalog.m_listing->byName = true;
    return catalog;
}

const SupportedLanguageCatalog::Listing& SupportedLanguageCatalog::listed() const
{
    // The method is const, yet it may fill the Listing, which is only pointed to. Threads that
    // arrive during the first call wait in call_once until both lists are complete; later calls
    // just read them.
    Listing& listing = *m_listing;
    std::call_once(listing.ordering, [&listing] {
        listing.sources = listing.byName ? orderedByName(listing.givenSources) : listing.givenSources;
        listing.targets = listing.byName ? orderedByName(listing.givenTargets) : listing.givenTargets;
    });
    return listing;
}

const QList<SupportedTranslationLanguage>& SupportedLanguageCatalog::sourceLanguages() const
{
    // The reference points into the shared Listing, so it is valid as long as a catalog holding
    // that Listing lives.
    return listed().sources;
}

const QList<SupportedTranslationLanguage>& SupportedLanguageCatalog::targetLanguages() const
{
    return listed().targets;
}

const QList<SupportedTranslationLanguage>& SupportedLanguageCatalog::sourceLanguagesAsGiven() const
{
    return m_listing->givenSources;
}

const QList<SupportedTranslationLanguage>& SupportedLanguageCatalog::targetLanguagesAsGiven() const
{
    return m_listing->givenTargets;
}

std::optional<SupportedTranslationLanguage> SupportedLanguageCatalog::offeredSource(const QString& translationIdentifier) const
{
    return withIdentifier(m_listing->givenSources, translationIdentifier);
}

std::optional<SupportedTranslationLanguage> SupportedLanguageCatalog::offeredTarget(const QString& translationIdentifier) const
{
    return withIdentifier(m_listing->givenTargets, translationIdentifier);
}

bool operator==(const SupportedLanguageCatalog& a, const SupportedLanguageCatalog& b)
{
    // Copies with the same Listing skip the comparison of the lists. Otherwise the given lists and
    // byName decide, which needs no sorting. A catalog without an installed table differs from one
    // whose table is empty.
    return (a.m_listing == b.m_listing
            || (a.m_listing->byName == b.m_listing->byName && a.m_listing->givenSources == b.m_listing->givenSources
                && a.m_listing->givenTargets == b.m_listing->givenTargets))
           && a.m_supportedTargetIdentifiersBySource == b.m_supportedTargetIdentifiersBySource
           && a.m_installedTargetIdentifiersBySource == b.m_installedTargetIdentifiersBySource;
}

bool SupportedLanguageCatalog::supportsTranslation(const SupportedTranslationLanguage& from,
                                                   const SupportedTranslationLanguage& to) const
{
    // A language is not translated into itself, even if the table lists it as its own target.
    if (from.translationIdentifier() == to.translationIdentifier())
        return false;
    // Direction matters: with a table holding only "de" with the target "en", de to en is
    // supported, while en to de finds no entry and is not.
    const auto found = m_supportedTargetIdentifiersBySource.constFind(from.translationIdentifier());
    return found != m_supportedTargetIdentifiersBySource.cend() && found->contains(to.translationIdentifier());
}

bool SupportedLanguageCatalog::isInstalled(const SupportedTranslationLanguage& from,
                                           const SupportedTranslationLanguage& to) const
{
    if (!supportsTranslation(from, to))
        return false;
    if (!m_installedTargetIdentifiersBySource)
        return true;
    // Once a table is set, a source missing from it has nothing installed, so an empty table makes
    // the answer false for every pair.
    const auto found = m_installedTargetIdentifiersBySource->constFind(from.translationIdentifier());
    return found != m_installedTargetIdentifiersBySource->cend() && found->contains(to.translationIdentifier());
}

SupportedLanguageCatalog SupportedLanguageCatalog::withInstalledTargets(TargetMap installedTargetIdentifiersBySource) const
{
    SupportedLanguageCatalog catalog = *this;
    // The table may name pairs that are not offered; isInstalled asks supportsTranslation first,
    // so they have no effect.
    catalog.m_installedTargetIdentifiersBySource = std::move(installedTargetIdentifiersBySource);
    return catalog;
}

QList<SupportedTranslationLanguage> SupportedLanguageCatalog::availableTargetLanguages(
    const SupportedTranslationLanguage& source) const
{
    QList<SupportedTranslationLanguage> result;
    // Walks the ordered list, so the result keeps the listing order, and the first call may have
    // to sort.
    for (const auto& target : targetLanguages()) {
        if (supportsTranslation(source, target))
            result.append(target);
    }
    return result;
}

QList<SupportedTranslationLanguage> SupportedLanguageCatalog::availableSourceLanguages(
    const SupportedTranslationLanguage& target) const
{
    QList<SupportedTranslationLanguage> result;
    for (const auto& source : sourceLanguages()) {
        if (supportsTranslation(source, target))
            result.append(source);
    }
    return result;
}
