#include "TempAppPaths.h"

#include "core/AtomicFile.h"
#include "viewmodel/HistoryDocument.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QDateTime exportTime(QDate(2026, 3, 4), QTime(5, 6, 7));

TranscriptFeedItem item(QString question, QString translation, QString answer = {}, QString answerTranslation = {})
{
    return TranscriptFeedItem{QStringLiteral("id"), std::move(question), std::move(translation), std::move(answer),
                              std::move(answerTranslation), false};
}

TEST(HistoryDocumentText, HeaderAndBlocksExactly)
{
    EXPECT_EQ(HistoryDocument::text(AppMode::lecture, exportTime, {}),
              QStringLiteral("Quillorbit 历史记录\n模式：听课模式\n导出时间：2026-03-04 05:06:07\n"));

    const QString text = HistoryDocument::text(
        AppMode::interview, exportTime,
        {item(QStringLiteral("Q1"), QString(), QStringLiteral(" A1"), QStringLiteral("答1")),
         item(QStringLiteral("Q2"), QStringLiteral("  "), QStringLiteral(" \n "), QStringLiteral("ignored")),
         item(QString(), QStringLiteral("译3"), QStringLiteral("A3"), QStringLiteral("  "))});
    EXPECT_EQ(text, QStringLiteral("Quillorbit 历史记录\n模式：面试模式\n导出时间：2026-03-04 05:06:07\n\n"
                                   "Q1\n未生成翻译\n回答建议： A1\n回答翻译理解：答1\n\n"
                                   "Q2\n  \n\n"
                                   "\n译3\n回答建议：A3\n"));
}

TEST(HistoryDocumentNames, ManagedNamesInAnyCase)
{
    EXPECT_EQ(HistoryDocument::fileName(exportTime), QStringLiteral("Quillorbit-2026-03-04_05-06-07.txt"));
    EXPECT_EQ(HistoryDocument::fileName(exportTime, 3), QStringLiteral("Quillorbit-2026-03-04_05-06-07-3.txt"));
    EXPECT_TRUE(HistoryDocument::isManagedFileName(QStringLiteral("QUILLORBIT-X.TXT")));
    EXPECT_TRUE(HistoryDocument::isManagedFileName(HistoryDocument::fileName(exportTime, 2)));
    EXPECT_FALSE(HistoryDocument::isManagedFileName(QStringLiteral("Quillorbit-x.md")));
    EXPECT_FALSE(HistoryDocument::isManagedFileName(QStringLiteral("notes-Quillorbit-x.txt")));
}

class HistoryDocumentWriteTest : public TempAppPathsTest {};

TEST_F(HistoryDocumentWriteTest, SavesOfOneSecondNeverReplaceEachOther)
{
    const QString folder = root() + QStringLiteral("/a/b");
    const QString first = HistoryDocument::writeUnique(folder, exportTime, QStringLiteral("一"));
    const QString second = HistoryDocument::writeUnique(folder, exportTime, QStringLiteral("二"));
    const QString third = HistoryDocument::writeUnique(folder, exportTime, QStringLiteral("三"));

    EXPECT_TRUE(first.endsWith(QStringLiteral("/Quillorbit-2026-03-04_05-06-07.txt")));
    EXPECT_TRUE(second.endsWith(QStringLiteral("/Quillorbit-2026-03-04_05-06-07-2.txt")));
    EXPECT_TRUE(third.endsWith(QStringLiteral("-3.txt")));
    EXPECT_EQ(QString::fromUtf8(readFile(first)), QStringLiteral("一"));
    EXPECT_EQ(QString::fromUtf8(readFile(second)), QStringLiteral("二"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

TEST_F(HistoryDocumentWriteTest, AFolderThatCannotBeCreatedFails)
{
    const QString blocker = writeFile(QStringLiteral("file"), "x");
    EXPECT_THROW(HistoryDocument::writeUnique(blocker + QStringLiteral("/sub"), exportTime, QStringLiteral("t")), FileError);
    EXPECT_EQ(QString::fromUtf8(readFile(blocker)), QStringLiteral("x"));
}

// A save killed at any moment leaves either nothing or the whole file under
// its name; the hidden temporaries it may leave go with a later save.
TEST_F(HistoryDocumentWriteTest, AKillDuringASaveNeverLeavesAPartialFile)
{
    const QString folder = root() + QStringLiteral("/history");
    const QString text = QStringLiteral("Quillorbit 历史记录\n") + QString(4000, QLatin1Char('x'));
    const QByteArray expected = text.toUtf8();
    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(saved[0]);
            try {
                for (;;) {
                    HistoryDocument::writeUnique(folder, exportTime.addSecs(round), text);
                    if (::write(saved[1], "s", 1) != 1)
                        ::_exit(2);
                }
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(saved[1]);
        // A varying number of whole saves, then the kill lands in a later one.
        char byte = 0;
        for (int i = 0; i <= round % 4; ++i)
            ASSERT_EQ(::read(saved[0], &byte, 1), 1);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(saved[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";
    }

    const QDir dir(folder);
    const QStringList histories = dir.entryList({QStringLiteral("Quillorbit-*.txt")}, QDir::Files);
    EXPECT_GE(histories.size(), rounds);
    for (const QString& name : histories)
        EXPECT_TRUE(readFile(dir.filePath(name)) == expected) << name.toStdString() << " is not the whole save";

    // Leftovers of killed saves, once old enough, go with the next save here.
    const QStringList hidden = QStringList{QStringLiteral(".Quillorbit-history.*")};
    for (const QString& name : dir.entryList(hidden, QDir::Files | QDir::Hidden)) {
        QFile leftover(dir.filePath(name));
        ASSERT_TRUE(leftover.open(QIODevice::ReadWrite));
        ASSERT_TRUE(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    }
    HistoryDocument::writeUnique(folder, exportTime.addSecs(-1), text);
    EXPECT_EQ(dir.entryList(hidden, QDir::Files | QDir::Hidden), QStringList());
}

} // namespace
