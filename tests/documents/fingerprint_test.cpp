/*
 * Checks the hashes that identify one document and a whole set of materials. A document's hash
 * covers its name, path, time and text, among others; the materials' hash combines the
 * fingerprints of the documents with the description and the model choice. Fixed digests pin the
 * exact result, and pairwise comparisons show which changes count. The last test covers the role
 * names used as stored strings.
 */
#include "documents/PreparationFingerprint.h"
#include "models/PreparedSession.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace PreparationFingerprint;

namespace {

// Only the fingerprint varies; the other arguments are the same for every document built here, so
// a difference between two materials hashes comes from the fingerprints.
UploadedDocument documentWithFingerprint(const QString& fingerprint)
{
    return UploadedDocument::make(QStringLiteral("f.pdf"), QStringLiteral("pdf"), QStringLiteral("/f.pdf"),
                                  QStringLiteral("text"), std::nullopt, fingerprint);
}

} // namespace

TEST(PreparationFingerprint, SecondsAreWrittenAsTheShortestRoundTrip)
{
    // A whole number keeps ".0", and large values are written out without an exponent.
    EXPECT_EQ(secondsText(1700000000.0), QStringLiteral("1700000000.0"));
    EXPECT_EQ(secondsText(1700000000.25), QStringLiteral("1700000000.25"));
    EXPECT_EQ(secondsText(1700000000.123456), QStringLiteral("1700000000.123456"));
    EXPECT_EQ(secondsText(-62135769600.0), QStringLiteral("-62135769600.0"));
    EXPECT_EQ(secondsText(0.0), QStringLiteral("0.0"));
    EXPECT_EQ(secondsText(0.1), QStringLiteral("0.1"));
}

TEST(PreparationFingerprint, GoldenDocumentFingerprints)
{
    // Stored fingerprints must come out bit for bit the same across versions.
    EXPECT_EQ(documentFingerprint(QStringLiteral("résumé.pdf"), QStringLiteral("pdf"), QStringLiteral("/home/ana/résumé.pdf"),
                                  1234, 1700000000.25, QStringLiteral("Hello\n\nWorld")),
              QStringLiteral("ceefe8e41c2768af3cda8f5b47fee7c2ab188065ec7f8f63350a41db469bc190"));
    // A missing size and date: "0" and the distant past.
    EXPECT_EQ(documentFingerprint(QStringLiteral("notes.txt"), QStringLiteral("txt"), QStringLiteral("/tmp/notes.txt"), 0,
                                  -62135769600.0, QStringLiteral("x")),
              QStringLiteral("ad971f3752d28f02e4775ba69ea183aa21c1aa4149cb2656e7a4b30fb45b248d"));
    // This case and the next differ only in the fraction of the time, so the microseconds must
    // reach the hash.
    EXPECT_EQ(documentFingerprint(QStringLiteral("a.md"), QStringLiteral("md"), QStringLiteral("/a.md"), 7, 1700000000.0,
                                  QStringLiteral("text")),
              QStringLiteral("a5ddff7624989deeaa1743e7785d00348fd39b54f408bef1b206134ee4dd6eca"));
    EXPECT_EQ(documentFingerprint(QStringLiteral("a.md"), QStringLiteral("md"), QStringLiteral("/a.md"), 7,
                                  1700000000.123456, QStringLiteral("text")),
              QStringLiteral("e21beaaa91d6243220ac19d249e65b244ab1dd090ef86c01403ade2565d89a8b"));
}

TEST(PreparationFingerprint, DocumentFingerprintFollowsEveryInput)
{
    // Extension and size are held at "md" and 7, so each comparison with the reference changes a
    // single one of the four arguments.
    const auto base = [](QString name, QString path, double time, QString text) {
        return documentFingerprint(name, QStringLiteral("md"), path, 7, time, text);
    };
    const QString reference = base("a.md", "/a.md", 10.0, "text");
    EXPECT_EQ(base("a.md", "/a.md", 10.0, "text"), reference);
    EXPECT_NE(base("b.md", "/a.md", 10.0, "text"), reference);
    EXPECT_NE(base("a.md", "/b/a.md", 10.0, "text"), reference);
    EXPECT_NE(base("a.md", "/a.md", 10.25, "text"), reference);
    EXPECT_NE(base("a.md", "/a.md", 10.0, "texT"), reference);
    // Unicode normal forms are not folded together.
    EXPECT_NE(base("a.md", "/a.md", 10.0, QString::fromUtf8("caf\xC3\xA9")), base("a.md", "/a.md", 10.0, QString::fromUtf8("cafe\xCC\x81")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(reference).hasMatch());
}

TEST(PreparationFingerprint, GoldenMaterialsFingerprints)
{
    // The worked example: outer spaces of the description go, the hashed text ends in a line feed.
    EXPECT_EQ(materialsFingerprint(AppMode::pre, {}, {}, QStringLiteral("  Robot arm  "), LLMProviderKind::deepSeek,
                                   FastModelPreset::deepseekChat),
              QStringLiteral("159b42f2fc5a3852acdac0a8d9798af4699dd1346b4a4439e5d4bad1f839c971"));
    // Tabs and line feeds around the description are trimmed like the spaces above, hence the same
    // digest.
    EXPECT_EQ(materialsFingerprint(AppMode::pre, {}, {}, QStringLiteral("\n Robot arm\t\n"), LLMProviderKind::deepSeek,
                                   FastModelPreset::deepseekChat),
              QStringLiteral("159b42f2fc5a3852acdac0a8d9798af4699dd1346b4a4439e5d4bad1f839c971"));
    EXPECT_EQ(materialsFingerprint(AppMode::interview, {}, {}, QString(), LLMProviderKind::deepSeek,
                                   FastModelPreset::deepseekChat),
              QStringLiteral("5a35e857563282967cf04fb124d1ca28ab1df16d50297b198b410b7dc9697527"));
    // Sorted, duplicates kept, both lists merged.
    EXPECT_EQ(materialsFingerprint(AppMode::interview, {documentWithFingerprint("bbb")},
                                   {documentWithFingerprint("aaa"), documentWithFingerprint("bbb")}, QString(),
                                   LLMProviderKind::openAI, FastModelPreset::gpt5Mini),
              QStringLiteral("950bfd411624ecd295420c28a2c2aa5a90ca7b86d741baf6b25d611165f99e22"));
}

TEST(PreparationFingerprint, MaterialsIgnoreOrderButNotContent)
{
    const auto resume = documentWithFingerprint("1111");
    const auto letter = documentWithFingerprint("2222");
    // The description and the model have defaults, so each call below names just what it varies.
    const auto fp = [](std::vector<UploadedDocument> a, std::vector<UploadedDocument> b, QString description = {},
                       FastModelPreset model = FastModelPreset::deepseekChat) {
        return materialsFingerprint(AppMode::interview, a, b, description, LLMProviderKind::deepSeek, model);
    };
    // A document may move from one list to the other: the hash does not tell which list it came
    // from.
    EXPECT_EQ(fp({resume}, {letter}), fp({letter}, {resume}));
    EXPECT_EQ(fp({resume, letter}, {}), fp({}, {letter, resume}));
    // Duplicates count: a document given twice is not the same as one given once.
    EXPECT_NE(fp({resume, resume}, {}), fp({resume}, {}));
    // Only outer white space is trimmed; two spaces inside the description remain a difference.
    EXPECT_NE(fp({resume}, {}, "Robot  arm"), fp({resume}, {}, "Robot arm"));
    EXPECT_NE(fp({resume}, {}, {}, FastModelPreset::gpt5Mini), fp({resume}, {}));
}

TEST(InterviewDocumentRole, RawValues)
{
    // The digest cache writes this string into its file as the role, so a new spelling would no
    // longer match the stored entries.
    EXPECT_EQ(rawValue(InterviewDocumentRole::resume), QStringLiteral("resume"));
    EXPECT_EQ(rawValue(InterviewDocumentRole::motivationLetter), QStringLiteral("motivationLetter"));
    // Matching is exact, letter case included; an unknown name gives nullopt instead of a default
    // role.
    EXPECT_EQ(fromRawValue<InterviewDocumentRole>(u"Resume"), std::nullopt);
}
