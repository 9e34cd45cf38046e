#include "translation/AptPackageListCache.h"
#include "translation/ApertiumTranslationEngine.h"

#include "TempAppPaths.h"

#include <QDateTime>
#include <QFile>

namespace {

// apt's lists in a temporary folder, and a lister that counts how often apt was asked.
class AptPackageListCacheTest : public TempAppPathsTest {
protected:
    AptPackageListCacheTest()
    {
        writeFile(QStringLiteral("lists/deb.debian.org_bookworm_Packages.lz4"), "first");
        writeFile(QStringLiteral("lists/deb.debian.org_bookworm_InRelease"), "release");
    }

    std::optional<QStringList> names()
    {
        return AptPackageListCache(cacheFile(), root() + QStringLiteral("/lists"), [this](auto) {
                   ++asked;
                   return answer;
               })
            .packageNames(std::chrono::seconds(20));
    }
    QString cacheFile() const { return root() + QStringLiteral("/data/apertium-package-names.json"); }

    std::optional<QStringList> answer{{QStringLiteral("apertium-eng-spa"), QStringLiteral("apertium-fr-es")}};
    int asked = 0;
};

TEST_F(AptPackageListCacheTest, AptIsAskedOnlyWhenItsListsChanged)
{
    EXPECT_EQ(names(), answer);
    EXPECT_EQ(asked, 1);
    const auto first = answer;
    answer = QStringList{QStringLiteral("apertium-eng-cat")};
    EXPECT_EQ(names(), first);
    EXPECT_EQ(asked, 1);

    // An update rewrote a list: same name, other size.
    writeFile(QStringLiteral("lists/deb.debian.org_bookworm_Packages.lz4"), "second list");
    EXPECT_EQ(names(), answer);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(names(), answer);
    EXPECT_EQ(asked, 2);

    // Same size, later time.
    QFile list(root() + QStringLiteral("/lists/deb.debian.org_bookworm_InRelease"));
    ASSERT_TRUE(list.open(QIODevice::ReadWrite));
    ASSERT_TRUE(list.setFileTime(QDateTime::currentDateTimeUtc().addDays(1), QFileDevice::FileModificationTime));
    list.close();
    names();
    EXPECT_EQ(asked, 3);

    // A list added (a new source).
    writeFile(QStringLiteral("lists/other_Packages.lz4"), "x");
    names();
    EXPECT_EQ(asked, 4);
}

TEST_F(AptPackageListCacheTest, AFailedUnansweredOrUnreadableAnswerIsNeverKept)
{
    const auto good = answer;
    answer = QStringList();
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(asked, 2);
    // apt outlived its time: no answer, passed on as none.
    answer = std::nullopt;
    EXPECT_EQ(names(), std::nullopt);
    EXPECT_EQ(asked, 3);
    answer = good;
    EXPECT_EQ(names(), good);
    EXPECT_EQ(asked, 4);

    for (const QByteArray& damaged : {QByteArray("{not json"), QByteArray("[]"), QByteArray("{\"packages\":[]}")}) {
        writeFile(QStringLiteral("data/apertium-package-names.json"), damaged);
        EXPECT_EQ(names(), good);
        EXPECT_EQ(names(), good);
    }
    EXPECT_EQ(asked, 7);
}

// apt's listing competes with the app's start only for spare processor time.
// A time-out is no answer, unlike a program that fails.
TEST(AptListing, RunsAtTheLowestPriorityAndATimeOutIsNoAnswer)
{
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("nice"), {}, std::chrono::seconds(10)),
              QStringList{QStringLiteral("19")});
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("sleep"), {QStringLiteral("5")},
                                                           std::chrono::milliseconds(100)),
              std::nullopt);
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("false"), {}, std::chrono::seconds(10)),
              QStringList());
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("/nonexistent/apt-cache"), {},
                                                           std::chrono::seconds(10)),
              QStringList());
}

} // namespace
