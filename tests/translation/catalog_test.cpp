/*
 * Checks how the catalog of source and target languages is built, ordered, filtered, queried and
 * loaded. Tests take the built-in fallback catalog, assemble one from languages and a map of
 * source identifier to target identifiers, or load one from a fake engine and a fake source of
 * speech locales. The fixture sets one locale for display names and collation before each test and
 * clears both afterwards, because these settings are global and decide the order of a listing.
 * Results are mostly compared as identifier lists, so order counts as well as content.
 */
#include "translation/LocalizedCompare.h"
#include "translation/SupportedLanguageCatalogLoader.h"

#include "FakeSpeechLocaleSource.h"
#include "FakeTranslationEngine.h"

#include "models/LocaleNames.h"

#include <QCoroTask>

#include <atomic>
#include <thread>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace SupportedLanguageCatalogLoader;
using Language = SupportedTranslationLanguage;

namespace {

// Keeps the list order and drops the speech locale, so an expectation on the result covers which
// languages are listed and in what order, but not how they are recognised.
QStringList identifiers(const QList<Language>& languages)
{
    QStringList ids;
    for (const Language& l : languages)
        ids.append(l.translationIdentifier());
    return ids;
}

// ICU's names, counting how often they are asked.
class CountedNames final : public LocaleNames {
public:
    explicit CountedNames(const char* locale) : m_names(QString::fromLatin1(locale)) {}
    // The count goes up before the lookup, so a name that is not found counts too. Both lookups
    // share one counter.
    std::optional<QString> nameOfLocale(const QString& identifier) const override
    {
        ++asked;
        return m_names.nameOfLocale(identifier);
    }
    std::optional<QString> nameOfLanguage(const QString& languageCode) const override
    {
        ++asked;
        return m_names.nameOfLanguage(languageCode);
    }
    // Mutable because the lookups are const, atomic because one test asks for names from a worker
    // thread.
    mutable std::atomic<int> asked = 0;

private:
    IcuLocaleNames m_names;
};

// Pins the user's language for names and collation.
class CatalogTest : public ::testing::Test {
protected:
    void pin(const char* locale)
    {
        // The order of a listing depends on the names and on the rules that sort them, so both
        // follow the same locale.
        LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QString::fromLatin1(locale)));
        LocalizedCompare::setLocaleOverride(QString::fromLatin1(locale));
    }
    void SetUp() override { pin("en_US"); }
    void TearDown() override
    {
        LocaleNames::setCurrent(nullptr);
        LocalizedCompare::setLocaleOverride({});
    }
};

} // namespace

TEST_F(CatalogTest, FallbackHasTheTwentyOneLanguagesInNameOrder)
{
    const SupportedLanguageCatalog& catalog = fallbackCatalog();
    // The order is by English name, not by identifier: zh and zh-TW come second and third as
    // Chinese, and de follows fr because German sorts after French.
    const QStringList englishOrder{"ar-AE", "zh", "zh-TW", "nl", "en", "en-GB", "fr", "de", "hi", "id", "it",
                                   "ja",    "ko", "pl",    "pt", "ru", "es",    "th", "tr", "uk", "vi"};
    EXPECT_EQ(identifiers(catalog.targetLanguages()), englishOrder);
    EXPECT_EQ(identifiers(catalog.sourceLanguages()), englishOrder);

    // The speech locale expected for each translation identifier. The region is not simply carried
    // over: ar-AE is recognised as ar-SA, while en-GB and zh-TW keep theirs.
    const QHash<QString, QString> speech{
        {"ar-AE", "ar-SA"}, {"de", "de-DE"}, {"en", "en-US"}, {"en-GB", "en-GB"}, {"es", "es-ES"}, {"fr", "fr-FR"},
        {"hi", "hi-IN"},    {"id", "id-ID"}, {"it", "it-IT"}, {"ja", "ja-JP"},    {"ko", "ko-KR"}, {"nl", "nl-NL"},
        {"pl", "pl-PL"},    {"pt", "pt-PT"}, {"ru", "ru-RU"}, {"th", "th-TH"},    {"tr", "tr-TR"}, {"uk", "uk-UA"},
        {"vi", "vi-VN"},    {"zh", "zh-CN"}, {"zh-TW", "zh-TW"}};
    int pairs = 0;
    for (const Language& language : catalog.sourceLanguages()) {
        EXPECT_EQ(language.speechLocaleIdentifier(), speech.value(language.translationIdentifier()));
        // A language is not offered as its own partner, so 20 of the 21 remain in either
        // direction.
        const auto targets = catalog.availableTargetLanguages(language);
        EXPECT_EQ(targets.size(), 20);
        EXPECT_FALSE(targets.contains(language));
        EXPECT_EQ(catalog.availableSourceLanguages(language).size(), 20);
        pairs += int(catalog.supportedTargetIdentifiersBySource().value(language.translationIdentifier()).size());
    }
    // 21 sources with 20 targets each make 420 ordered pairs.
    EXPECT_EQ(pairs, 420);
    // Two variants of one base language form a valid pair, since just the identical identifier is
    // excluded.
    EXPECT_TRUE(catalog.supportsTranslation(Language("zh"), Language("zh-TW")));
    EXPECT_TRUE(catalog.supportsTranslation(Language("en-GB"), Language("en")));
    EXPECT_EQ(fallbackCatalog(), catalog);
}

TEST_F(CatalogTest, OrderFollowsTheUsersLanguage)
{
    pin("zh_CN");
    // Only identifiers and speech locales are taken from the fallback catalog, so the order has to
    // be worked out again under the zh_CN pin.
    const SupportedLanguageCatalog rebuilt = [] {
        const auto& fallback = fallbackCatalog();
        QStringList ids, locales;
        for (const Language& l : fallback.targetLanguages()) {
            ids.append(l.translationIdentifier());
            // The dereference relies on each fallback language having a speech locale, which the
            // first test checks for the source list.
            locales.append(*l.speechLocaleIdentifier());
        }
        return Building::buildCatalog(ids, locales);
    }();
    // Pinyin order: 阿拉伯语, 波兰语, 德语 … 中文（繁体，台湾）, 中文（简体）.
    const QStringList chineseOrder{"ar-AE", "pl", "de", "ru", "fr", "ko", "nl", "pt", "ja", "th", "tr",
                                   "uk",    "es", "it", "hi", "id", "en", "en-GB", "vi", "zh-TW", "zh"};
    EXPECT_EQ(identifiers(rebuilt.targetLanguages()), chineseOrder);
}

// Building, filtering and querying a catalog asks for no name (the start
// shows no language list); the first listing orders it, also on a thread that
// never collated before, each name asked once, and every copy lists the same.
TEST_F(CatalogTest, OrderedWhenFirstListedOnAnyThread)
{
    pin("zh_CN");
    const auto names = std::make_shared<CountedNames>("zh_CN");
    // Replaces the plain names that pin() has just installed; the collation stays at zh_CN.
    LocaleNames::setCurrent(names);
    QStringList ids, locales;
    // Reads the list as given, because listing in name order could ask for names and spoil the
    // count of zero expected below.
    for (const Language& l : fallbackCatalog().targetLanguagesAsGiven()) {
        ids.append(l.translationIdentifier());
        locales.append(*l.speechLocaleIdentifier());
    }
    const SupportedLanguageCatalog candidate = Building::buildCatalog(ids, locales);
    const auto map = Building::fallbackSupportedTargetIdentifiersBySource(candidate.sourceLanguagesAsGiven(),
                                                                          candidate.targetLanguagesAsGiven());
    // The same map serves for the supported and for the installed pairs, so the whole chain of
    // building steps has run before the counter is read.
    const SupportedLanguageCatalog catalog =
        Building::finalizeCatalog(candidate.sourceLanguagesAsGiven(), candidate.targetLanguagesAsGiven(), map)
            .inNameOrder()
            .withInstalledTargets(map);
    // Copied before anything is listed, so an order found through the copy has to reach the
    // original as well.
    const SupportedLanguageCatalog copy = catalog;
    EXPECT_TRUE(catalog.supportsTranslation(Language("fr"), Language("zh")));
    // The lookup normalises what it is given: ZH-cn finds zh together with its speech locale
    // zh-CN. An identifier the catalog does not hold, such as eo, gives nullopt.
    EXPECT_EQ(catalog.offeredSource("ZH-cn"), Language("zh", "zh-CN"));
    EXPECT_EQ(catalog.offeredTarget("eo"), std::nullopt);
    EXPECT_EQ(names->asked, 0);

    const QStringList chineseOrder{"ar-AE", "pl", "de", "ru", "fr", "ko", "nl", "pt", "ja", "th", "tr",
                                   "uk",    "es", "it", "hi", "id", "en", "en-GB", "vi", "zh-TW", "zh"};
    QStringList listedOnWorker;
    // The immediate join keeps the captured references valid and makes the worker's list and count
    // visible before they are checked.
    std::thread([&] { listedOnWorker = identifiers(copy.targetLanguages()); }).join();
    EXPECT_EQ(listedOnWorker, chineseOrder);
    // With 21 identifiers the bound is 42 lookups.
    EXPECT_LE(names->asked, 2 * ids.size()); // not once per comparison
    // Saved so that the listings below, taken from the original catalog, can be shown to reuse the
    // names already found.
    const int asked = names->asked;
    EXPECT_EQ(identifiers(catalog.sourceLanguages()), chineseOrder);
    // zh is last in this order, so leaving out the source itself gives exactly the first 20
    // entries.
    EXPECT_EQ(identifiers(catalog.availableTargetLanguages(Language("zh"))), QStringList(chineseOrder.mid(0, 20)));
    EXPECT_EQ(names->asked, asked);
}

TEST_F(CatalogTest, QueriesCompareTranslationIdentifiersExactly)
{
    // The map is uneven: en lists itself, fr lists it although that is no target, and de is a
    // target that no source reaches.
    const SupportedLanguageCatalog catalog({Language("en", "en-US"), Language("fr", "fr-FR")},
                                           {Language("es"), Language("zh-TW"), Language("de")},
                                           {{"en", {"en", "es", "zh-TW"}}, {"fr", {"es", "it"}}});
    // The speech locale plays no part in a match. Both sides are en here, so the pair is refused
    // even though the map lists en under en; in the next check x-other does not stop en from
    // matching.
    EXPECT_FALSE(catalog.supportsTranslation(Language("en"), Language("en", "en-GB")));
    EXPECT_TRUE(catalog.supportsTranslation(Language("en", "x-other"), Language("es")));
    // zh-TW is a target but no key of the map, so as a source it supports nothing.
    EXPECT_FALSE(catalog.supportsTranslation(Language("zh-TW"), Language("es")));
    EXPECT_TRUE(identifiers(catalog.availableTargetLanguages(Language("it"))).isEmpty());
    // The order is the one given to the constructor. By English name Chinese would come before
    // Spanish, but nobody called inNameOrder() on this catalog.
    EXPECT_EQ(identifiers(catalog.availableTargetLanguages(Language("en"))), (QStringList{"es", "zh-TW"}));
    EXPECT_EQ(identifiers(catalog.availableSourceLanguages(Language("es"))), (QStringList{"en", "fr"}));
    EXPECT_TRUE(catalog.availableSourceLanguages(Language("de")).isEmpty());
    EXPECT_TRUE(catalog.availableSourceLanguages(Language("en")).isEmpty()); // listed under itself only
    // Not in the target list, still answered from the map.
    EXPECT_EQ(identifiers(catalog.availableSourceLanguages(Language("it"))), QStringList{"fr"});

    // Targets and map are the same and just the two sources are swapped, so equality has to take
    // the order of a list into account.
    const SupportedLanguageCatalog reordered({Language("fr", "fr-FR"), Language("en", "en-US")},
                                             catalog.targetLanguages(), catalog.supportedTargetIdentifiersBySource());
    EXPECT_NE(reordered, catalog);
}

TEST_F(CatalogTest, SpeechLocaleChoice)
{
    struct Case {
        const char* identifier;
        QStringList available;
        std::optional<QString> expected;
    };
    // In each row that offers several locales and expects one of them, the first one listed is the
    // wrong answer, so simply taking the first would fail.
    const Case cases[] = {
        {"en-GB", {"en-US", "en-GB", "en-AU"}, "en-GB"},                 // exact
        {"zh-TW", {"zh-CN", "zh-HK", "zh-TW"}, "zh-TW"},                 // exact
        {"zh", {"zh-HK", "zh-CN", "zh-TW"}, "zh-CN"},                    // preferred map
        {"zh-Hans", {"zh-HK", "zh-CN"}, "zh-CN"},                        // normalised first
        {"pt", {"pt-BR", "pt-PT"}, "pt-PT"},                             // preferred map
        {"pt", {"pt-BR"}, "pt-BR"},                                      // same base
        {"ar-AE", {"ar-EG", "ar-SA"}, "ar-SA"},                          // map entry of the identifier
        {"en-IE", {"en-AU", "en-US"}, "en-US"},                          // map entry of the base
        {"en", {"EN-us"}, "EN-us"},                                      // case-insensitive
        {"sr", {"sr-Latn", "sr-RS"}, "sr-RS"},                           // score: Latn −20
        {"es", {"es-US", "es-MX"}, "es-MX"},                             // equal scores, name order
        {"en", {"en-AU", "en-GB"}, "en-GB"},                             // preferred value scores 110
        {"zh", {"zh-Hant-TW", "zh-HK"}, "zh-HK"},                        // three parts score 0
        {"de", {"fr-FR", "en-US"}, std::nullopt},
        {"de", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The streamed identifier and locales name the failing row, since the rows share this one
        // expectation.
        EXPECT_EQ(Building::preferredSpeechLocale(QString::fromLatin1(c.identifier), c.available), c.expected)
            << c.identifier << " " << c.available.join(',').toStdString();
    }
    // The four values agree with a sum: 10 for an identifier of two parts, 100 more for a
    // preferred value, 20 less for Latn or translit. So en_GB gives 10 + 100 = 110, sr-Latn gives
    // 10 - 20 = -10, and ja-JP-translit gives 0 - 20 = -20.
    EXPECT_EQ(Building::speechLocaleScore("sr-Latn"), -10);
    EXPECT_EQ(Building::speechLocaleScore("en_GB"), 110);
    EXPECT_EQ(Building::speechLocaleScore("sr"), 0);
    EXPECT_EQ(Building::speechLocaleScore("ja-JP-translit"), -20);
    EXPECT_EQ(Building::preferredSpeechLocaleMap().size(), 22);
}

TEST_F(CatalogTest, BuildingNormalisesAndFinalisingFilters)
{
    // The three spellings of simplified Chinese fold into one zh, and fr_FR and fr-FR count as one
    // locale. eo has no speech locale, so it stays a target but does not become a source.
    const SupportedLanguageCatalog candidate =
        Building::buildCatalog({"zh", "zh-Hans", "zh-CN", "fr", "eo"}, {"fr_FR", "fr-FR", "zh_CN"});
    // Chinese (Simplified), Esperanto, French
    EXPECT_EQ(identifiers(candidate.targetLanguages()), (QStringList{"zh", "eo", "fr"}));
    EXPECT_EQ(identifiers(candidate.sourceLanguages()), (QStringList{"zh", "fr"}));
    // A freshly built catalog holds no pairs; they come in with the map passed to finalizeCatalog.
    EXPECT_TRUE(candidate.supportedTargetIdentifiersBySource().isEmpty());

    const QList<Language> sources{Language("en", "en-US"), Language("fr", "fr-FR"), Language("it", "it-IT")};
    const QList<Language> targets{Language("en"), Language("es"), Language("fr"), Language("it"), Language("ja")};
    // it has no targets and is dropped as a source. en, it and ja are listed under no source and
    // are dropped as targets, which leaves es and fr.
    const SupportedLanguageCatalog finished =
        Building::finalizeCatalog(sources, targets, {{"en", {"es", "fr"}}, {"fr", {"es"}}, {"it", {}}});
    EXPECT_EQ(identifiers(finished.sourceLanguages()), (QStringList{"en", "fr"}));
    EXPECT_EQ(identifiers(finished.targetLanguages()), (QStringList{"es", "fr"}));
    EXPECT_EQ(finished.supportedTargetIdentifiersBySource().keys().size(), 2);
    // The empty entry leaves the map too, not just the source list.
    EXPECT_FALSE(finished.supportedTargetIdentifiersBySource().contains("it"));
}

TEST_F(CatalogTest, LoadProbesEveryPairAndKeepsDownloadablePairs)
{
    FakeTranslationEngine engine;
    // The engine calls Chinese zh-Hans, while the statuses below are set under zh, the normalised
    // identifier.
    engine.languages = {"en", "es", "fr", "de", "zh-Hans"};
    // With each pair unsupported at first, only the statuses set afterwards can let a pair
    // through.
    for (const char* s : {"en", "es", "fr", "de", "zh"})
        for (const char* t : {"en", "es", "fr", "de", "zh"})
            engine.setStatus(s, t, TranslationPairStatus::unsupported);
    engine.setStatus("en", "es", TranslationPairStatus::installed);
    engine.setStatus("en", "fr", TranslationPairStatus::needsDownload);
    engine.setStatus("de", "zh", TranslationPairStatus::installed); // no German speech locale
    // en_US and en-US are one locale in two spellings. French and Chinese can be recognised too,
    // but no pair starting from them is supported, so neither becomes a source.
    FakeSpeechLocaleSource speech({"en_US", "en-US", "fr_FR", "zh_CN"});

    // load is a coroutine; waitFor runs an event loop until it has finished and then hands over
    // the result.
    const SupportedLanguageCatalog catalog = QCoro::waitFor(load(engine, speech));
    EXPECT_EQ(identifiers(catalog.sourceLanguages()), QStringList{"en"});
    // French comes before Spanish although the engine listed es first, so a loaded catalog is in
    // name order.
    EXPECT_EQ(identifiers(catalog.targetLanguages()), (QStringList{"fr", "es"}));
    EXPECT_EQ(catalog.sourceLanguages().first().speechLocaleIdentifier(), QStringLiteral("en-US"));
    EXPECT_TRUE(catalog.supportsTranslation(Language("en"), Language("fr")));
    // Which of them work now, without a download.
    EXPECT_TRUE(catalog.isInstalled(Language("en"), Language("es")));
    // A pair that needs a download is supported but not installed; the unsupported pair en to de
    // is not installed either.
    EXPECT_FALSE(catalog.isInstalled(Language("en"), Language("fr")));
    EXPECT_FALSE(catalog.isInstalled(Language("en"), Language("de")));
    // The built-in catalog cannot tell: what it offers counts as installed.
    EXPECT_TRUE(fallbackCatalog().isInstalled(Language("fr"), Language("zh")));
}

TEST_F(CatalogTest, EveryFallbackCondition)
{
    FakeTranslationEngine engine;
    FakeSpeechLocaleSource speech({"en-US", "es-ES"});

    engine.languages = {};
    EXPECT_EQ(loadNow(engine, speech), fallbackCatalog());
    EXPECT_EQ(speech.calls, 0); // recognisers not asked

    engine.languages = {"en", "es"};
    FakeSpeechLocaleSource silent{QStringList{}};
    EXPECT_EQ(loadNow(engine, silent), fallbackCatalog()); // no sources

    FakeSpeechLocaleSource german({"de-DE"});
    EXPECT_EQ(loadNow(engine, german), fallbackCatalog()); // no language recognisable

    // Two languages make just two ordered pairs, so these two statuses cover them all.
    engine.setStatus("en", "es", TranslationPairStatus::unsupported);
    engine.setStatus("es", "en", TranslationPairStatus::unsupported);
    EXPECT_EQ(loadNow(engine, speech), fallbackCatalog()); // every pair unsupported

    // The engine keeps its statuses between the steps. Making es to en downloadable leaves en to
    // es unsupported, so one usable direction is enough for a real catalog, with es as its sole
    // source.
    engine.setStatus("es", "en", TranslationPairStatus::needsDownload);
    const SupportedLanguageCatalog usable = loadNow(engine, speech);
    EXPECT_NE(usable, fallbackCatalog());
    EXPECT_EQ(identifiers(usable.sourceLanguages()), QStringList{"es"});
}
