/*
 * Checks how a session's feed items become a plain-text history file and how that file reaches the
 * disk. The text tests compare whole documents built from a fixed time and hand-made items, so a
 * changed space or line break fails them. The write tests work in a temporary folder, where each
 * save goes through writeUnique, which must pick a free name, put the whole text under it and
 * clear hidden copies left by dead saves. A forked child killed mid-save and a thread sweeping
 * during saves put that under stress.
 */
#include "TempAppPaths.h"

#include "core/AtomicFile.h"
#include "viewmodel/HistoryDocument.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Fixed, so that expected headers (05:06:07) and file names (05-06-07) can be written out as
// literals.
const QDateTime exportTime(QDate(2026, 3, 4), QTime(5, 6, 7));

// Builds one feed item; the id is the same for each. An empty language means it is unknown, and
// such an item's translation is never labelled.
TranscriptFeedItem item(QString question, QString translation, QString answer = {}, QString answerTranslation = {},
                        QString language = {})
{
    return TranscriptFeedItem{QStringLiteral("id"), std::move(question), std::move(translation), std::move(answer),
                              std::move(answerTranslation), false, std::move(language)};
}

TEST(HistoryDocumentText, HeaderAndBlocksExactly)
{
    // With no items the document ends after the header's single line break, without the blank line
    // that comes before a block.
    EXPECT_EQ(HistoryDocument::text(AppMode::lecture, exportTime, {}),
              QStringLiteral("Quillorbit 历史记录\n模式：听课模式\n导出时间：2026-03-04 05:06:07\n"));

    // Three edge cases. Q1 has an empty translation and gets the placeholder, while the leading
    // space of its answer is kept. Q2's translation of two spaces is not empty, so it is printed
    // as it is, but its blank answer drops the answer line and the answer translation with it. The
    // third item keeps an empty line for its missing question and loses its blank answer
    // translation.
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

// A session that changed its pair says which language each translation is
// in; one that kept it reads as before.
TEST(HistoryDocumentText, TranslationsInMoreThanOneLanguageNameTheirLanguage)
{
    const QString es = QStringLiteral("西班牙语");
    const QString ca = QStringLiteral("加泰罗尼亚语");
    // Both items are in one language, so no label appears.
    EXPECT_EQ(HistoryDocument::text(AppMode::interview, exportTime,
                                    {item(QStringLiteral("Q1"), QStringLiteral("T1"), QStringLiteral("A1"), QStringLiteral("AT1"), es),
                                     item(QStringLiteral("Q2"), QStringLiteral("T2"), {}, {}, es)}),
              QStringLiteral("Quillorbit 历史记录\n模式：面试模式\n导出时间：2026-03-04 05:06:07\n\n"
                             "Q1\nT1\n回答建议：A1\n回答翻译理解：AT1\n\n"
                             "Q2\nT2\n"));
    // An untranslated turn and one of unknown language do not count.
    EXPECT_EQ(HistoryDocument::text(AppMode::lecture, exportTime,
                                    {item(QStringLiteral("Q1"), QStringLiteral("T1"), {}, {}, es),
                                     item(QStringLiteral("Q2"), QString(), {}, {}, ca),
                                     item(QStringLiteral("Q3"), QStringLiteral("T3"))}),
              QStringLiteral("Quillorbit 历史记录\n模式：听课模式\n导出时间：2026-03-04 05:06:07\n\n"
                             "Q1\nT1\n\nQ2\n未生成翻译\n\nQ3\nT3\n"));

    // The second language is found through an answer alone: Q2 has no translation of its question,
    // yet AT2 is in another language than Q1, so labels appear. The placeholder and Q3, whose
    // language is unknown, still get none.
    EXPECT_EQ(HistoryDocument::text(AppMode::interview, exportTime,
                                    {item(QStringLiteral("Q1"), QStringLiteral("T1"), QStringLiteral("A1"), QStringLiteral("AT1"), es),
                                     item(QStringLiteral("Q2"), QString(), QStringLiteral("A2"), QStringLiteral("AT2"), ca),
                                     item(QStringLiteral("Q3"), QStringLiteral("T3"))}),
              QStringLiteral("Quillorbit 历史记录\n模式：面试模式\n导出时间：2026-03-04 05:06:07\n\n"
                             "Q1\n【西班牙语】T1\n回答建议：A1\n回答翻译理解【西班牙语】：AT1\n\n"
                             "Q2\n未生成翻译\n回答建议：A2\n回答翻译理解【加泰罗尼亚语】：AT2\n\n"
                             "Q3\nT3\n"));
}

TEST(HistoryDocumentNames, ManagedNamesInAnyCase)
{
    EXPECT_EQ(HistoryDocument::fileName(exportTime), QStringLiteral("Quillorbit-2026-03-04_05-06-07.txt"));
    // The number goes before the extension; without one, the name has no suffix.
    EXPECT_EQ(HistoryDocument::fileName(exportTime, 3), QStringLiteral("Quillorbit-2026-03-04_05-06-07-3.txt"));
    EXPECT_TRUE(HistoryDocument::isManagedFileName(QStringLiteral("QUILLORBIT-X.TXT")));
    EXPECT_TRUE(HistoryDocument::isManagedFileName(HistoryDocument::fileName(exportTime, 2)));
    EXPECT_FALSE(HistoryDocument::isManagedFileName(QStringLiteral("Quillorbit-x.md")));
    // The prefix has to start the name, not just occur in it.
    EXPECT_FALSE(HistoryDocument::isManagedFileName(QStringLiteral("notes-Quillorbit-x.txt")));
}

class HistoryDocumentWriteTest : public TempAppPathsTest {};

TEST_F(HistoryDocumentWriteTest, SavesOfOneSecondNeverReplaceEachOther)
{
    // Neither level of this folder exists yet; the first save has to create both.
    const QString folder = root() + QStringLiteral("/a/b");
    const QString first = HistoryDocument::writeUnique(folder, exportTime, QStringLiteral("一"));
    const QString second = HistoryDocument::writeUnique(folder, exportTime, QStringLiteral("二"));
    // The plain name is taken by the first save and -2 by the second, so the third ends in -3.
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
    // A regular file stands where a parent folder would be needed, so the folder cannot be made.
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
        // The child sends one byte after each finished save, which lets the parent count whole
        // saves before it kills.
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(saved[0]);
            // Each way out of the child is _exit, so it never returns into the test runner it was
            // forked from.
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
        // Waits for round % 4 + 1 saves: one in round 0, four in round 3, one again in round 4.
        // With the parent's write end closed, a child that died early makes read return 0 instead
        // of blocking.
        for (int i = 0; i <= round % 4; ++i)
            ASSERT_EQ(::read(saved[0], &byte, 1), 1);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(saved[0]);
        // A child that left through _exit(2) or _exit(3) was not killed by the signal, and the
        // round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";
    }

    const QDir dir(folder);
    const QStringList histories = dir.entryList({QStringLiteral("Quillorbit-*.txt")}, QDir::Files);
    // Each round saw at least one finished save before its kill, under a second of its own.
    EXPECT_GE(histories.size(), rounds);
    for (const QString& name : histories)
        EXPECT_TRUE(readFile(dir.filePath(name)) == expected) << name.toStdString() << " is not the whole save";

    // Leftovers of killed saves, however recent, go with the next save here.
    const QStringList hidden = QStringList{QStringLiteral(".Quillorbit-history.*")};
    // One second before round 0, a time no round used.
    HistoryDocument::writeUnique(folder, exportTime.addSecs(-1), text);
    EXPECT_EQ(dir.entryList(hidden, QDir::Files | QDir::Hidden), QStringList());
}

// Only hidden copies that no save holds go: one another save is writing (it
// holds a lock on it), a link, other names and other files stay.
TEST_F(HistoryDocumentWriteTest, ASweepTakesOnlyCopiesNoSaveIsWriting)
{
    const QString folder = root() + QStringLiteral("/history");
    QDir().mkpath(folder);
    const auto make = [&](const QString& name) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a conversation");
    };
    // This copy and the next have fitting names and no lock, so they are the two that must go.
    make(QStringLiteral(".Quillorbit-history.Ab12Cd"));
    make(QStringLiteral(".Quillorbit-history.zz99zz"));
    make(QStringLiteral(".Quillorbit-history.Wr1t3s"));
    // Five characters follow the last dot here, against six in the copies that are removed.
    make(QStringLiteral(".Quillorbit-history.notes"));
    make(QStringLiteral("notes.Ab12Cd"));
    make(QStringLiteral("outside"));
    // The name fits, but it is a link; both it and the file it points to must stay.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/outside"), folder + QStringLiteral("/.Quillorbit-history.Lnk123")));
    const int writing = ::open(QFile::encodeName(folder + QStringLiteral("/.Quillorbit-history.Wr1t3s")).constData(), O_RDWR);
    ASSERT_GE(writing, 0);
    // An flock lock belongs to the open file description, so it also holds against a sweep that
    // opens the file anew in this same process.
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);

    HistoryDocument::removeAbandonedTemporaries(folder);
    // Hidden and System are needed to list the dot files, and the link even if its target were
    // gone.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral(".Quillorbit-history.Lnk123"), QStringLiteral(".Quillorbit-history.Wr1t3s"),
                           QStringLiteral(".Quillorbit-history.notes"), QStringLiteral("notes.Ab12Cd"),
                           QStringLiteral("outside")}));
    ::close(writing);
}

// Saves and sweeps at the same time, as two instances' would: every save
// completes whole, and nothing hidden is left once both are done.
TEST_F(HistoryDocumentWriteTest, SweepsNeverTakeARunningSave)
{
    const QString folder = root() + QStringLiteral("/history");
    QDir().mkpath(folder);
    const QString text = QString(20000, QLatin1Char('x'));
    std::atomic<bool> saving{true};
    std::thread sweeper([&] {
        while (saving.load())
            HistoryDocument::removeAbandonedTemporaries(folder);
    });
    int failures = 0;
    // All 200 saves share one second, so each has to find the next free number while the sweeper
    // runs.
    for (int i = 0; i < 200; ++i) {
        try {
            HistoryDocument::writeUnique(folder, exportTime, text);
        } catch (const FileError&) {
            // Counted instead of ending the test here: leaving before the join would destroy a
            // joinable thread, which terminates the program.
            ++failures;
        }
    }
    saving.store(false);
    sweeper.join();
    EXPECT_EQ(failures, 0);
    const QDir dir(folder);
    EXPECT_EQ(dir.entryList({QStringLiteral("Quillorbit-*.txt")}, QDir::Files).size(), 200);
    EXPECT_EQ(dir.entryList({QStringLiteral(".Quillorbit-history.*")}, QDir::Files | QDir::Hidden), QStringList());
}

} // namespace
