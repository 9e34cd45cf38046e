/*
 * Checks how a pair index answers from three sources: mode files, dpkg's .list files and a list of
 * package names. The fixture writes the files under its own root for each test, and each scan
 * reads them anew. A direction with a usable mode, straight or through a third language, counts as
 * installed; without one, the package names and .list files decide between needing a download and
 * being unsupported.
 */
#include "translation/ApertiumPairIndex.h"

#include "TempAppPaths.h"

#include <gtest/gtest.h>

namespace {

class ApertiumPairIndexTest : public TempAppPathsTest {
protected:
    ApertiumPairIndexTest()
    {
        // The last three names must not pass for plain pairs: fr > en has to go through fr-es.mode
        // although eco-fr-es.mode lies beside it.
        for (const char* mode : {"eng-spa", "spa-eng", "fr-es", "cat-eng_US", "eco-fr-es", "eng-cat_valencia"})
            writeFile(QStringLiteral("modes/%1.mode").arg(QLatin1String(mode)), "lt-proc x.bin\n");
        // An empty file is enough: its name alone marks the package as installed.
        writeFile(QStringLiteral("dpkg/apertium-eng-spa.list"), "");
        writeFile(QStringLiteral("dpkg/apertium-fr-es.list"), "");
        // The architecture suffix must not hide the package. Were it not matched to
        // apertium-eo-en, en > eo would come out as needsDownload.
        writeFile(QStringLiteral("dpkg/apertium-eo-en:amd64.list"), "");
    }

    ApertiumPairIndex scan() const
    {
        // The second mode folder does not exist, and the scan has to go on without it.
        return ApertiumPairIndex::scan({root() + QStringLiteral("/modes"), root() + QStringLiteral("/missing")},
                                       packages, root() + QStringLiteral("/dpkg"));
    }

    // Some pairs appear under two names, and the old en-ca stands before eng-cat, so taking the
    // first match would fail. apertium-all-dev and apertium-lex-tools have the shape of a pair but
    // name no languages.
    QStringList packages{"apertium-eng-spa", "apertium-en-es", "apertium-fr-es", "apertium-es-pt",
                         "apertium-deu-eng", "apertium-all-dev", "apertium-lex-tools", "apertium-eo-en",
                         "apertium-hbs-eng", "apertium-en-ca", "apertium-eng-cat"};
};

} // namespace

TEST_F(ApertiumPairIndexTest, CodesBecomeTranslationIdentifiers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"eng", "en"}, {"spa", "es"}, {"fra", "fr"}, {"fr", "fr"}, {"cat", "ca"}, {"nob", "nb"},
        {"all", ""}, {"dev", ""}, {"tools", ""}, {"EN", ""}, {"e", ""}, {"hbs", ""},
    };
    for (const auto& [code, identifier] : cases)
        EXPECT_EQ(ApertiumPairIndex::identifierForCode(QString::fromLatin1(code)), QString::fromLatin1(identifier)) << code;
}

TEST_F(ApertiumPairIndexTest, StatusFollowsModesPackagesAndPivots)
{
    const ApertiumPairIndex index = scan();
    struct Case {
        const char* source;
        const char* target;
        TranslationPairStatus status;
    };
    // For es > pt no mode exists, apertium-es-pt is on the list and has no .list file, hence
    // needsDownload.
    const Case cases[] = {
        {"en", "es", TranslationPairStatus::installed},
        {"es", "en", TranslationPairStatus::installed},
        {"fr", "es", TranslationPairStatus::installed},
        {"fr", "en", TranslationPairStatus::installed},      // through Spanish
        {"es", "fr", TranslationPairStatus::unsupported},    // fr-es is installed without this direction
        {"es", "pt", TranslationPairStatus::needsDownload},
        {"de", "en", TranslationPairStatus::needsDownload},
        {"en", "ca", TranslationPairStatus::needsDownload},  // only a variant mode is there
        {"en", "eo", TranslationPairStatus::unsupported},    // its package is installed
        {"zh", "en", TranslationPairStatus::unsupported},
        {"en", "en", TranslationPairStatus::unsupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.status(QString::fromLatin1(c.source), QString::fromLatin1(c.target)), c.status)
            << c.source << ">" << c.target;
    }
}

TEST_F(ApertiumPairIndexTest, RoutesNameTheirIntermediateLanguage)
{
    const ApertiumPairIndex index = scan();
    const auto direct = index.route(QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->via.isEmpty());
    EXPECT_EQ(direct->modePaths, QStringList{root() + QStringLiteral("/modes/eng-spa.mode")});

    const auto pivot = index.route(QStringLiteral("fr"), QStringLiteral("en"));
    ASSERT_TRUE(pivot);
    EXPECT_EQ(pivot->via, QStringLiteral("es"));
    // The order is the order of translation. The files spell Spanish as es and spa, so the two
    // steps meet only once both codes have become es.
    EXPECT_EQ(pivot->modePaths, (QStringList{root() + QStringLiteral("/modes/fr-es.mode"),
                                             root() + QStringLiteral("/modes/spa-eng.mode")}));
}

TEST_F(ApertiumPairIndexTest, PackagesPreferTheCurrentName)
{
    const ApertiumPairIndex index = scan();
    EXPECT_EQ(index.packagesFor(QStringLiteral("ca"), QStringLiteral("en")), QStringList{"apertium-eng-cat"});
    // The package is named es-pt, so it must be found for the opposite direction too.
    EXPECT_EQ(index.packagesFor(QStringLiteral("pt"), QStringLiteral("es")), QStringList{"apertium-es-pt"});
    EXPECT_TRUE(index.packagesFor(QStringLiteral("zh"), QStringLiteral("en")).isEmpty());
    const QStringList languages = index.languages();
    // No mode file mentions these three: they come from the package names.
    EXPECT_TRUE(languages.contains("de") && languages.contains("pt") && languages.contains("eo"));
    EXPECT_FALSE(languages.contains("all") || languages.contains("dev") || languages.contains(""));
}
