/*
 * Exercises two caches that each keep their entries as a JSON array in one file: extracted texts,
 * found by path, name, size and time, and digests, found by fingerprint and role. The tests save
 * and look up through the store, then read the file itself through stored() to see the number and
 * order of entries. In both stores a new entry goes to the end, also when it replaces an older
 * one, and the oldest fall out when a limit is passed. A file that cannot be decoded is kept aside
 * and replaced.
 */
#include "documents/DocumentExtractionCacheStore.h"
#include "documents/InterviewMaterialDigestCacheStore.h"

#include "core/Json.h"

#include "TempAppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

class ExtractionCacheTest : public TempAppPathsTest {
protected:
    DocumentExtractionCacheStore cache{paths()};

    // The default size equals the one save() writes, so a call that passes no size varies only
    // path and time.
    std::optional<QString> lookup(const QString& path, double time, quint64 size = 10)
    {
        return cache.cachedText(path, QStringLiteral("a.pdf"), QStringLiteral("pdf"), size, time);
    }
    void save(const QString& path, double time, const QString& text)
    {
        cache.save(path, QStringLiteral("a.pdf"), QStringLiteral("pdf"), 10, time, text);
    }
    QJsonArray stored() const { return Json::parse(readFile(cache.filePath())).toArray(); }
};

TEST_F(ExtractionCacheTest, MatchesWithinHalfASecond)
{
    EXPECT_EQ(lookup("/docs/a.pdf", 1000.0), std::nullopt);
    EXPECT_FALSE(QFile::exists(cache.filePath()));
    save("/docs/a.pdf", 1000.0, "text");
    EXPECT_EQ(lookup("/docs/a.pdf", 1000.0), QStringLiteral("text"));
    EXPECT_EQ(lookup("/docs/a.pdf", 1000.4), QStringLiteral("text"));
    EXPECT_EQ(lookup("/docs/a.pdf", 999.6), QStringLiteral("text"));
    // Half a second exactly is already a miss; the distance must be smaller. Both numbers are
    // exact in binary, so rounding does not decide this case.
    EXPECT_EQ(lookup("/docs/a.pdf", 1000.5), std::nullopt);
    EXPECT_EQ(lookup("/docs/a.pdf", 1000.0, 11), std::nullopt);
    EXPECT_EQ(lookup("/other/a.pdf", 1000.0), std::nullopt);
    EXPECT_EQ(cache.cachedText("/docs/a.pdf", "A.pdf", "pdf", 10, 1000.0), std::nullopt);
}

TEST_F(ExtractionCacheTest, SameExactTimeReplacesOtherTimesStay)
{
    save("/docs/a.pdf", 1000.0, "old");
    save("/docs/a.pdf", 2000.0, "touched");
    save("/docs/a.pdf", 1000.0, "new");
    const QJsonArray entries = stored();
    ASSERT_EQ(entries.size(), 2);
    // The third save took the place of the first, but at the end of the array, so the touched
    // entry moves up to index 0.
    EXPECT_EQ(entries[0].toObject()["extractedText"].toString(), QStringLiteral("touched"));
    EXPECT_EQ(entries[1].toObject()["extractedText"].toString(), QStringLiteral("new"));
    EXPECT_EQ(entries[1].toObject()["modificationTimeInterval"].toDouble(), 1000.0);
    // Two entries within 0.5 s: the one saved later wins.
    save("/docs/a.pdf", 2000.3, "later");
    // 2000.1 lies 0.1 s from the entry at 2000.0 and 0.2 s from the one at 2000.3, so the order of
    // saving decides and not the closer time.
    EXPECT_EQ(lookup("/docs/a.pdf", 2000.1), QStringLiteral("later"));
}

TEST_F(ExtractionCacheTest, KeepsTheNewestEighty)
{
    // Each path is new, so nothing is replaced and the 81st save pushes out entry 0.
    for (int i = 0; i < 81; ++i)
        save(QStringLiteral("/docs/%1.pdf").arg(i), 1000.0, QStringLiteral("text %1").arg(i));
    EXPECT_EQ(stored().size(), 80);
    EXPECT_EQ(lookup("/docs/0.pdf", 1000.0), std::nullopt);
    EXPECT_EQ(lookup("/docs/1.pdf", 1000.0), QStringLiteral("text 1"));
    EXPECT_EQ(lookup("/docs/80.pdf", 1000.0), QStringLiteral("text 80"));
}

TEST_F(ExtractionCacheTest, TextsAreBoundedInLength)
{
    // Every lookup decodes the whole file: one huge text would slow down
    // every later import, so it is not kept.
    const qsizetype most = DocumentExtractionCacheStore::maximumTextLength;
    save("/docs/huge.pdf", 1000.0, QString(most + 1, QLatin1Char('h')));
    EXPECT_EQ(lookup("/docs/huge.pdf", 1000.0), std::nullopt);
    EXPECT_FALSE(QFile::exists(cache.filePath()));

    // Large texts: only the newest that fit in the total stay.
    const qsizetype fitting = DocumentExtractionCacheStore::maximumTotalLength / most;
    // The bound is inclusive: one text more than fits is saved, each filled with its own letter,
    // so the first must go.
    for (int i = 0; i <= fitting; ++i)
        save(QStringLiteral("/docs/%1.pdf").arg(i), 1000.0, QString(most, QLatin1Char('a' + i)));
    EXPECT_EQ(stored().size(), fitting);
    EXPECT_EQ(lookup("/docs/0.pdf", 1000.0), std::nullopt);
    EXPECT_EQ(lookup("/docs/1.pdf", 1000.0), QString(most, QLatin1Char('b')));
    save("/docs/small.pdf", 1000.0, "small");
    // The count stays because one large text left as the small one came in; five characters were
    // enough to pass the total.
    EXPECT_EQ(stored().size(), fitting);
    EXPECT_EQ(lookup("/docs/1.pdf", 1000.0), std::nullopt);
    EXPECT_EQ(lookup("/docs/small.pdf", 1000.0), QStringLiteral("small"));
    EXPECT_LT(QFileInfo(cache.filePath()).size(), 2 * DocumentExtractionCacheStore::maximumTotalLength);
}

TEST_F(ExtractionCacheTest, UndecodableFileIsKeptAsideThenReplaced)
{
    save("/docs/a.pdf", 1000.0, "text");
    // One entry without fileSize spoils the whole file.
    QJsonArray entries = stored();
    // toObject returns a copy, so the sound entry stays in the array beside the broken one.
    QJsonObject broken = entries[0].toObject();
    broken.remove("fileSize");
    entries.append(broken);
    const QByteArray corrupt = Json::serialize(entries);
    writeFile(QStringLiteral("data/Quillorbit/document-extraction-cache.json"), corrupt);
    // The intact entry for this very path is still in the file, yet it is not returned.
    EXPECT_EQ(lookup("/docs/a.pdf", 1000.0), std::nullopt);

    save("/docs/b.pdf", 5.0, "fresh");
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(readFile(cache.filePath() + ".unreadable"), corrupt);
    EXPECT_EQ(lookup("/docs/b.pdf", 5.0), QStringLiteral("fresh"));
}

TEST_F(ExtractionCacheTest, ModificationTimeIsAPlainNumberSince1970)
{
    save("/docs/a.pdf", 1700000000.123456, "text");
    const QJsonObject entry = stored()[0].toObject();
    // QJsonObject lists its keys in sorted order, so this checks the set of fields and not the
    // order of writing.
    EXPECT_EQ(entry.keys(), (QStringList{"extractedText", "fileExtension", "fileName", "fileSize",
                                         "modificationTimeInterval", "sourcePath"}));
    EXPECT_EQ(entry["modificationTimeInterval"].toDouble(), 1700000000.123456);
    EXPECT_EQ(entry["fileSize"].toInteger(), 10);
}

class DigestCacheTest : public TempAppPathsTest {
protected:
    InterviewMaterialDigestCacheStore cache{paths()};
    QJsonArray stored() const { return Json::parse(readFile(cache.filePath())).toArray(); }
};

TEST_F(DigestCacheTest, KeyedByFingerprintAndRole)
{
    EXPECT_EQ(cache.digest("fp", InterviewDocumentRole::resume), std::nullopt);
    EXPECT_FALSE(QFile::exists(cache.filePath()));
    cache.save("resume digest", "fp", InterviewDocumentRole::resume);
    cache.save("letter digest", "fp", InterviewDocumentRole::motivationLetter);
    EXPECT_EQ(cache.digest("fp", InterviewDocumentRole::resume), QStringLiteral("resume digest"));
    EXPECT_EQ(cache.digest("fp", InterviewDocumentRole::motivationLetter), QStringLiteral("letter digest"));
    cache.save("newer", "fp", InterviewDocumentRole::resume);
    const QJsonArray entries = stored();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].toObject()["digest"].toString(), QStringLiteral("newer"));
    EXPECT_EQ(entries[1].toObject()["role"].toString(), QStringLiteral("resume"));
    // An empty digest is a hit.
    cache.save("", "empty", InterviewDocumentRole::resume);
    // An optional that holds an empty string differs from nullopt, the answer for a miss.
    EXPECT_EQ(cache.digest("empty", InterviewDocumentRole::resume), QString());
}

TEST_F(DigestCacheTest, KeepsTheNewestTwoHundredByInsertion)
{
    for (int i = 0; i < 201; ++i) {
        cache.save(QStringLiteral("d%1").arg(i), QStringLiteral("fp%1").arg(i), InterviewDocumentRole::resume);
        if (i == 0) {
            EXPECT_TRUE(cache.digest("fp0", InterviewDocumentRole::resume)); // a lookup does not keep it
        }
    }
    // 201 saves with different fingerprints are one too many, so fp0 is dropped and fp1 becomes
    // the oldest.
    EXPECT_EQ(stored().size(), 200);
    EXPECT_EQ(cache.digest("fp0", InterviewDocumentRole::resume), std::nullopt);
    EXPECT_EQ(cache.digest("fp1", InterviewDocumentRole::resume), QStringLiteral("d1"));
}

TEST_F(DigestCacheTest, CorruptFileReadsEmptyAndIsKeptAside)
{
    // Each corrupt file is kept in a copy of its own.
    const std::pair<QByteArray, QString> cases[] = {{"[{\"documentFingerprint\":", ".unreadable"},
                                                    {R"([{"documentFingerprint":"fp","role":"resume"}])", ".unreadable.2"}};
    // The order of the rows matters: the second copy gets the suffix .2 because the first still
    // occupies the plain name. The first text is cut-off JSON, the second is valid JSON whose
    // entry has no digest.
    for (const auto& [corrupt, aside] : cases) {
        writeFile(QStringLiteral("data/Quillorbit/interview-material-digests.json"), corrupt);
        EXPECT_EQ(cache.digest("fp", InterviewDocumentRole::resume), std::nullopt);
        cache.save("d", "new", InterviewDocumentRole::resume);
        EXPECT_EQ(stored().size(), 1);
        EXPECT_EQ(stored()[0].toObject()["documentFingerprint"].toString(), QStringLiteral("new"));
        EXPECT_EQ(readFile(cache.filePath() + aside), corrupt);
    }
}
