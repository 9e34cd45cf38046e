/*
 * Pins down the mode and language values: how identifiers are normalised, compared, read from JSON
 * and turned into names for display. Most tests run a table through one function and print the
 * input of a failing row. Identifiers have one normal form, and the matching, decoding and
 * encoding tests all build on it. Names come from a source that most tests pass in; one test
 * installs a shared source instead and has to take it out again.
 */
#include "core/Json.h"
#include "models/AppMode.h"
#include "models/LocaleNames.h"
#include "models/TranslationLanguage.h"

#include <gtest/gtest.h>

using Lang = SupportedTranslationLanguage;

TEST(ModeTest, RawValuesAreCaseSensitiveAndDeclarationOrdered)
{
    EXPECT_EQ(fromRawValue<AppMode>(u"pre"), AppMode::pre);
    // A lookup that finds nothing gives nullopt, not a default mode, so the caller has to handle
    // unknown text.
    EXPECT_EQ(fromRawValue<AppMode>(u"Pre"), std::nullopt);
    EXPECT_EQ(fromRawValue<AppMode>(u""), std::nullopt);
    // The order is part of the contract here: moving an enumerator changes this list.
    EXPECT_EQ(allCases<AppMode>(), (std::vector{AppMode::pre, AppMode::interview, AppMode::lecture, AppMode::drama}));
    EXPECT_EQ(allCases<AudioInputSource>(), (std::vector{AudioInputSource::systemAudio, AudioInputSource::microphone}));
    EXPECT_EQ(Json::encode(AudioInputSource::systemAudio), QByteArray("\"systemAudio\""));
    // Runs over every mode, so a new one must keep both rules too: it shows the answer panel
    // exactly when it needs preparation, and lecture alone prefers the microphone.
    for (AppMode mode : allCases<AppMode>()) {
        EXPECT_EQ(requiresPreparation(mode), showsAnswerPanel(mode));
        EXPECT_EQ(preferredAudioSource(mode) == AudioInputSource::microphone, mode == AppMode::lecture);
    }
    EXPECT_TRUE(translationOnlyModeDescription(AppMode::interview).isEmpty());
    // Qt tells an empty string from a null one; interview must give the empty kind.
    EXPECT_FALSE(translationOnlyModeDescription(AppMode::interview).isNull());
    EXPECT_EQ(questionPanelTitle(AppMode::pre), QStringLiteral("老师 / 考官提问"));
}

TEST(LanguageTest, NormalizeLocaleIdentifier)
{
    // Underscores become hyphens and empty parts fall away, so "_fr_" gives "fr". The first part
    // goes to small letters; after it, two letters become capitals, four get one leading capital,
    // and other lengths go small: "zh_hans_cn" gives "zh-Hans-CN" and "POSIX" gives "posix". Text
    // with no parts at all, such as "__", comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_hans_cn", "zh-Hans-CN"}, {"EN-us", "en-US"},   {"sr-latn-rs", "sr-Latn-RS"}, {"es-419", "es-419"},
        {"fr--FR", "fr-FR"},          {"yue_CN", "yue-CN"}, {"YUE_cn", "yue-CN"},         {"", ""},
        {"__", "__"},                 {"-", "-"},           {"en_US_POSIX", "en-US-posix"}, {"_fr_", "fr"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Lang::normalizeLocaleIdentifier(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

// Normalising a normalised identifier gives it back: the case rules never
// change a part's length, since the rule is picked by that length.
TEST(LanguageTest, NormalizationIsIdempotent)
{
    // A full capital of "ß" is "SS", so "aß" would grow to three characters and meet another rule
    // on the next pass; it therefore stays as it is. Length is counted in UTF-16 units: "𐐀x" has
    // three, so it goes to small letters instead of taking the capitals of a two-unit part.
    const std::pair<const char*, const char*> cases[] = {
        {"x-aß", "x-Aß"},           // "ß" has no one-character capital
        {"x-ßabc", "x-ßabc"},       // a four-character part
        {"x-aİbc", "x-Aİbc"},       // "İ" has no one-character small letter
        {"ŉ-ǆx", "ŉ-ǄX"},           // "ŉ" and "ǆ" have no one-character full capitals
        {"de-𐐨𐐩", "de-𐐨𐐩"},       // characters outside the basic plane (four UTF-16 units)
        {"de-𐐀x", "de-𐐨x"},
    };
    for (const auto& [input, expected] : cases) {
        const QString once = Lang::normalizeLocaleIdentifier(QString::fromUtf8(input));
        EXPECT_EQ(once, QString::fromUtf8(expected)) << input;
        EXPECT_EQ(Lang::normalizeLocaleIdentifier(once), once) << input;
        // The translation form adds rules of its own, so its stability is checked separately. Its
        // value is not pinned here, only that a second pass changes nothing.
        const QString translation = Lang::normalizeTranslationIdentifier(QString::fromUtf8(input));
        EXPECT_EQ(Lang::normalizeTranslationIdentifier(translation), translation) << input;
    }
}

TEST(LanguageTest, NormalizeTranslationIdentifierAndBaseLanguage)
{
    // "zh-CN", "zh-Hans" and "zh" all become "zh", and "zh-Hant" becomes "zh-TW". Only these whole
    // identifiers are folded, after case and separators are settled: "zh-Hans-CN" and "zh-Hant-TW"
    // keep all their parts.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN", "zh"},           {"ZH-Hans", "zh"},         {"zh", "zh"},       {"zh-Hant", "zh-TW"},
        {"zh_tw", "zh-TW"},        {"zh-Hans-CN", "zh-Hans-CN"}, {"zh-Hant-TW", "zh-Hant-TW"},
        {"zh-HK", "zh-HK"},        {"en_gb", "en-GB"},        {"fr", "fr"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Lang::normalizeTranslationIdentifier(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
    EXPECT_EQ(Lang::baseLanguageIdentifier(QStringLiteral("zh_Hant_TW")), QStringLiteral("zh"));
    EXPECT_EQ(Lang::baseLanguageIdentifier(QStringLiteral("EN-gb")), QStringLiteral("en"));
    // With no first part to take, the input comes back unchanged.
    EXPECT_EQ(Lang::baseLanguageIdentifier(QStringLiteral("__")), QStringLiteral("__"));
}

TEST(LanguageTest, MatchingAndEquality)
{
    EXPECT_TRUE(Lang::french().matchesTranslationIdentifier(QStringLiteral("FR")));
    // Matching compares whole normalised identifiers, not base languages, so a region is enough to
    // tell them apart.
    EXPECT_FALSE(Lang::french().matchesTranslationIdentifier(QStringLiteral("fr-FR")));
    EXPECT_TRUE(Lang::simplifiedChinese().matchesTranslationIdentifier(QStringLiteral("zh_CN")));
    // "zh_CN" and "zh-Hans" match because both fold to "zh"; "zh-Hans-CN" below is not folded and
    // so does not.
    EXPECT_TRUE(Lang::simplifiedChinese().matchesTranslationIdentifier(QStringLiteral("zh-Hans")));
    EXPECT_FALSE(Lang::simplifiedChinese().matchesTranslationIdentifier(QStringLiteral("zh-Hans-CN")));
    EXPECT_TRUE(Lang(QStringLiteral("zh-TW")).matchesTranslationIdentifier(QStringLiteral("zh-Hant")));

    const Lang mainland(QStringLiteral("zh"), QStringLiteral("zh-CN"));
    const Lang hongKong(QStringLiteral("zh"), QStringLiteral("zh_hk"));
    // The speech locale is not part of id(), so two unequal languages can share one. Code that
    // keys by id() would merge these two; equality and the hash take both fields.
    EXPECT_EQ(mainland.id(), hongKong.id());
    EXPECT_NE(mainland, hongKong);
    EXPECT_EQ(hongKong.speechLocaleIdentifier(), QStringLiteral("zh-HK"));
    EXPECT_NE(qHash(mainland), qHash(hongKong));
    // A null QString still counts as a speech locale that was given; leaving the argument out
    // means there is none. The two values are therefore unequal, as the last check of this group
    // shows.
    EXPECT_TRUE(Lang(QStringLiteral("fr"), QString()).isSpeechRecognizable());
    EXPECT_FALSE(Lang(QStringLiteral("fr")).isSpeechRecognizable());
    EXPECT_NE(Lang(QStringLiteral("fr"), QString()), Lang(QStringLiteral("fr")));

    const TranslationPair pair;
    EXPECT_EQ(pair.source, Lang(QStringLiteral("fr"), QStringLiteral("fr-FR")));
    EXPECT_EQ(pair.target, Lang(QStringLiteral("zh"), QStringLiteral("zh-CN")));
}

TEST(LanguageTest, DecodeTable)
{
    struct Case {
        const char* json;
        const char* translation; // nullptr: decoding fails
        std::optional<QString> speech;
    };
    // A missing or null translation identifier falls back to "fr", but an empty string is a value
    // and stays empty. A wrong type, such as 3 or true, throws instead of falling back. Both
    // fields are normalised on reading, so "fr_FR" gives "fr-FR".
    const Case cases[] = {
        {R"({})", "fr", std::nullopt},
        {R"({"speechLocaleIdentifier":"de-DE"})", "fr", QStringLiteral("de-DE")},
        {R"({"translationIdentifier":"zh-Hant"})", "zh-TW", std::nullopt},
        {R"({"translationIdentifier":""})", "", std::nullopt},
        {R"({"translationIdentifier":null,"speechLocaleIdentifier":null})", "fr", std::nullopt},
        {R"({"translationIdentifier":"zh-Hans","speechLocaleIdentifier":"fr_FR"})", "zh", QStringLiteral("fr-FR")},
        {R"({"translationIdentifier":3})", nullptr, std::nullopt},
        {R"({"speechLocaleIdentifier":true})", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        if (!c.translation) {
            EXPECT_THROW(Json::decode<Lang>(c.json), JsonError) << c.json;
            // There is no language to inspect in these rows, and the null translation must not
            // reach fromUtf8 as an expected value.
            continue;
        }
        const Lang language = Json::decode<Lang>(c.json);
        EXPECT_EQ(language.translationIdentifier(), QString::fromUtf8(c.translation)) << c.json;
        EXPECT_EQ(language.speechLocaleIdentifier(), c.speech) << c.json;
    }
    // Writes the normalised identifier, not the text that was read, and leaves out an absent
    // speech locale instead of writing null.
    EXPECT_EQ(Json::encode(Json::decode<Lang>(R"({"translationIdentifier":"zh-Hant"})")),
              QByteArray(R"({"translationIdentifier":"zh-TW"})"));
}

TEST(LanguageTest, PairDecodingIsStrict)
{
    // Both keys must be present and hold an object, though the object may be empty. Null is
    // refused here, unlike for the fields inside a language, and an error within either language
    // fails the whole pair.
    EXPECT_THROW(Json::decode<TranslationPair>(R"({"source":{}})"), JsonError);
    EXPECT_THROW(Json::decode<TranslationPair>(R"({"source":{},"target":null})"), JsonError);
    EXPECT_THROW(Json::decode<TranslationPair>(R"({"source":{},"target":{"translationIdentifier":1}})"), JsonError);
    const auto pair = Json::decode<TranslationPair>(R"({"source":{},"target":{"translationIdentifier":"en"}})");
    EXPECT_EQ(pair.source.translationIdentifier(), QStringLiteral("fr"));
    EXPECT_EQ(pair.target, Lang(QStringLiteral("en")));
    // The default pair carries speech locales, so this round trip covers both fields of each
    // language.
    EXPECT_EQ(Json::decode<TranslationPair>(Json::encode(TranslationPair())), TranslationPair());
}

namespace {

// Names from a fixed table, to show the fallbacks.
class TableNames final : public LocaleNames {
public:
    // Giving nullopt means "no name known" and sends the caller on to its next fallback.
    std::optional<QString> nameOfLocale(const QString& id) const override
    {
        if (id == QLatin1String("en-GB"))
            return QStringLiteral("British");
        return std::nullopt;
    }
    std::optional<QString> nameOfLanguage(const QString& code) const override
    {
        if (code == QLatin1String("en"))
            return QStringLiteral("English");
        return std::nullopt;
    }
};

} // namespace

TEST(LanguageTest, DisplayNameFallbacks)
{
    const TableNames names;
    // The table knows no Chinese, so the two Chinese names are built-in texts. "en-GB" has a
    // locale name, which wins over the language name; "en-AU" has none and falls back to
    // "English"; "xx-YY" has neither and is shown as its own identifier.
    const std::pair<const char*, const char*> cases[] = {
        {"zh-Hans", "中文"},   {"zh_tw", "中文（繁体）"}, {"en-GB", "British"},
        {"en-AU", "English"}, {"xx-YY", "xx-YY"},       {"", ""},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(Lang::displayNameForTranslationIdentifier(QString::fromUtf8(id), names), QString::fromUtf8(expected)) << id;
}

TEST(LanguageTest, DisplayNamesUnderPinnedLocales)
{
    struct Case {
        const char* id;
        bool speech;
        const char* chinese;
        const char* english;
    };
    // An unknown region falls back to the language, so "en-XY" gives English, and an unknown
    // language to its identifier. Rows with speech set go through another function, where "fr-CA"
    // is plain French while "zh-TW" and "en-GB" keep their region.
    const Case cases[] = {
        {"zh-Hans", false, "中文（简体）", "Chinese (Simplified)"},
        {"zh_CN", false, "中文（简体）", "Chinese (Simplified)"},
        {"zh-TW", false, "中文（繁体，台湾）", "Chinese (Traditional, Taiwan)"},
        {"fr", false, "法语", "French"},
        {"en-GB", false, "英语（英国）", "English (United Kingdom)"},
        {"en-XY", false, "英语", "English"},
        {"qq", false, "qq", "qq"},
        {"zh-Hant-TW", true, "中文（简体）", "Chinese (Simplified)"},
        {"zh_HK", true, "中文（简体）", "Chinese (Simplified)"},
        {"zh-TW", true, "中文（繁体，台湾）", "Chinese (Traditional, Taiwan)"},
        {"en-GB", true, "英语（英国）", "English (United Kingdom)"},
        {"fr-CA", true, "法语", "French"},
        {"en_US", true, "英语", "English"},
    };
    // Each source is fixed to one language, so the expected names do not hang on the locale of the
    // machine.
    const IcuLocaleNames chinese(QStringLiteral("zh-Hans"));
    const IcuLocaleNames english(QStringLiteral("en"));
    for (const Case& c : cases) {
        const QString id = QString::fromUtf8(c.id);
        const auto name = [&](const LocaleNames& names) {
            return c.speech ? Lang::displayNameForSpeechLocaleIdentifier(id, names)
                            : Lang::displayNameForTranslationIdentifier(id, names);
        };
        EXPECT_EQ(name(chinese), QString::fromUtf8(c.chinese)) << c.id;
        EXPECT_EQ(name(english), QString::fromUtf8(c.english)) << c.id;
    }
}

TEST(LanguageTest, InstalledNamesApplyToEveryLanguage)
{
    LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh-Hans")));
    EXPECT_EQ(Lang::french().displayName(), QStringLiteral("法语"));
    // The two are named alike because both identifiers fold to "zh".
    EXPECT_EQ(Lang(QStringLiteral("zh-Hans")).displayName(), Lang(QStringLiteral("zh_CN")).displayName());
    LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("en")));
    // The same language now answers in English, so a name must be looked up at each call and not
    // kept from the first.
    EXPECT_EQ(Lang::french().displayName(), QStringLiteral("French"));
    // Null takes the installed source out, so later tests do not inherit English names. No
    // language is pinned after that, which is why only a non-empty name is expected.
    LocaleNames::setCurrent(nullptr);
    EXPECT_FALSE(Lang::french().displayName().isEmpty());
}

// The check mark of every language list: the same language, with its speech
// locale too unless the list tells languages apart by identifier alone.
TEST(LanguageTest, MarksTheCurrentLanguageByItsIdentifierAndSpeechLocale)
{
    const Lang english(QStringLiteral("en"), QStringLiteral("en-US"));
    // An absent speech locale counts as a difference, so plain "en" does not mark "en-US". With
    // identifierOnly set, "en-GB" does mark it, but "fr" still does not.
    const struct {
        const char* name;
        Lang current;
        bool identifierOnly;
        bool selected;
    } cases[] = {
        {"the same language", Lang(QStringLiteral("en"), QStringLiteral("en-US")), false, true},
        {"another speech locale", Lang(QStringLiteral("en"), QStringLiteral("en-GB")), false, false},
        {"another speech locale, identifier alone", Lang(QStringLiteral("en"), QStringLiteral("en-GB")), true, true},
        {"one that cannot be heard", Lang(QStringLiteral("en")), false, false},
        {"another language", Lang(QStringLiteral("fr"), QStringLiteral("fr-FR")), true, false},
        {"no language", Lang(), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(english.isSelectedFor(c.current, c.identifierOnly), c.selected) << c.name;
    // Having no language is never a selection, even when both sides are equal.
    EXPECT_FALSE(Lang().isSelectedFor(Lang(), true));
}
