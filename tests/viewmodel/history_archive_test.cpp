#include "SmallTmpfs.h"
#include "ViewModelTest.h"

#include "core/Json.h"
#include "storage/RecentHistoryStore.h"
#include "storage/UnarchivedHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;

// Sessions ended over the real recent-history store, its folder a tmpfs the
// test fills and empties again, in virtual time.
class HistoryArchiveTest : public ViewModelTest {
protected:
    void SetUp() override
    {
        disk = std::make_unique<SmallTmpfs>(paths().applicationDataDirectory());
        if (!disk->mounted())
            GTEST_SKIP() << disk->why().toStdString();
    }

    AppViewModel& startSignedIn()
    {
        AppPreferences preferences;
        preferences.mode = AppMode::drama;
        preferences.email = QStringLiteral("me@example.com");
        preferences.historySaveFolderPath = exportFolder();
        storePreferences(preferences);
        AppViewModel& model = start();
        windows->setPrimaryWindow(&window);
        settleRefreshes(grantedAudit(), Status::installed);
        model.setIsSignedIn(true);
        return model;
    }
    void beginSession(AppViewModel& model, const QString& question)
    {
        model.startSession();
        speech->audits.back().resolve(grantedAudit());
        checker->checks.back().resolve(Status::installed);
        speech->starts.back()->succeed();
        model.setHistory({ConversationTurn::make(question, QStringLiteral("a"))});
    }
    // In the order of their names: the virtual wall clock ends them all at one time.
    std::vector<QString> keptQuestions() const
    {
        std::vector<QString> questions;
        for (const RecentHistorySession& session : RecentHistoryStore(paths()).load(QStringLiteral("me@example.com")))
            questions.push_back(session.turns.at(0).question);
        std::sort(questions.begin(), questions.end());
        return questions;
    }
    QString exportFolder() const { return root() + QStringLiteral("/exports"); }
    // What the student reads when the recent history has no room: the
    // session is held until there is, and lost by a quit before.
    static QString heldInMemory()
    {
        return QStringLiteral("保存最近历史失败：磁盘空间不足。这次的记录先留在内存中，磁盘有空间后，结束下一次辅助或退出应用时会再保存；"
                              "退出时仍没有空间则会丢失");
    }
    qsizetype exportedFiles() const { return QDir(exportFolder()).entryList(QDir::Files).size(); }
    // The sessions a quit kept aside in `folder`, by their first question.
    static QString keptAside(const QString& folder) { return folder + QStringLiteral("/unarchived-history.json"); }
    QStringList keptAsideQuestions(const QString& folder) const
    {
        QStringList questions;
        const QByteArray bytes = readFile(keptAside(folder));
        if (bytes.isEmpty())
            return questions;
        for (const RecentHistorySession& session : Json::decode<std::vector<RecentHistorySession>>(bytes))
            questions.append(session.turns.at(0).question);
        return questions;
    }

    std::unique_ptr<SmallTmpfs> disk;
    FakeWindow window;
};

class EndOnAFullDisk : public HistoryArchiveTest, public ::testing::WithParamInterface<bool> {};

} // namespace

// Either answer of the end dialog on a disk that stays full: the session
// ends and capture stops, the history file goes to its own folder, and the
// user reads that the recent history could not keep it. Each session waits in
// memory and is kept, once and under its own entry, at the first write that
// finds room.
TEST_P(EndOnAFullDisk, TheSessionEndsAndIsKeptOnceThereIsRoom)
{
    const bool saveHistory = GetParam();
    AppViewModel& model = startSignedIn();
    disk->fill();
    for (const QString& question : {QStringLiteral("first"), QStringLiteral("second")}) {
        SCOPED_TRACE(question.toStdString());
        beginSession(model, question);
        ASSERT_TRUE(speech->capturing);
        model.requestStopSession();
        model.finishStopSession(saveHistory);
        EXPECT_FALSE(model.isSessionRunning());
        EXPECT_FALSE(speech->capturing);
        EXPECT_EQ(model.errorText(), heldInMemory());
        EXPECT_EQ(model.runtimeStatusText(), saveHistory ? QStringLiteral("历史已保存并结束辅助") : QStringLiteral("已停止辅助"));
        EXPECT_TRUE(keptQuestions().empty());
    }
    EXPECT_EQ(exportedFiles(), saveHistory ? 2 : 0);

    disk->release();
    beginSession(model, QStringLiteral("third"));
    model.requestStopSession();
    model.finishStopSession(saveHistory);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_EQ(keptQuestions(), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(model.recentHistorySessions().size(), 3u);

    beginSession(model, QStringLiteral("fourth"));
    model.finishStopSession(saveHistory);
    EXPECT_EQ(keptQuestions(), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("fourth"),
                                                     QStringLiteral("second"), QStringLiteral("third")}))
        << "each kept once";
    EXPECT_EQ(exportedFiles(), saveHistory ? 4 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, EndOnAFullDisk, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "SaveAndEnd" : "EndWithoutSaving"); });

// A session still waiting at quit is kept then if there is room; if there is
// none, it is kept aside for the next launch, and the runtime log says so.
TEST_F(HistoryArchiveTest, ASessionStillWaitingAtQuitIsKeptThenOrKeptAside)
{
    for (const bool roomAtQuit : {true, false}) {
        SCOPED_TRACE(roomAtQuit ? "room at quit" : "still full at quit");
        AppViewModel& model = startSignedIn();
        beginSession(model, QStringLiteral("q"));
        disk->fill();
        model.finishStopSession(false);
        ASSERT_FALSE(model.isSessionRunning());
        if (roomAtQuit)
            disk->release();

        const qint64 logSize = runtimeLogSize();
        Q_EMIT lifecycle->willTerminate();
        EXPECT_EQ(gracefulMarks.size(), 1u) << "the run still ends cleanly";
        const QStringList logged = runtimeLogLinesSince(logSize, QStringLiteral("history"));
        if (roomAtQuit) {
            EXPECT_EQ(keptQuestions(), std::vector<QString>{QStringLiteral("q")});
            EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(keptAside(paths().stateDirectory())));
        } else {
            EXPECT_TRUE(keptQuestions().empty());
            EXPECT_EQ(logged.filter(QStringLiteral("sessions kept aside at quit count=1 of=1")).size(), 1)
                << logged.join(u'\n').toStdString();
            EXPECT_EQ(keptAsideQuestions(paths().stateDirectory()), QStringList{QStringLiteral("q")});
        }
        disk->release();
        vm.reset();
        gracefulMarks.clear();
        QFile::remove(RecentHistoryStore(paths()).filePath());
        QFile::remove(keptAside(paths().stateDirectory()));
    }
}

namespace {

// A quit with a session running and the data folder full, by which other
// folders are full too: where the session is kept ("" where nowhere).
struct FullAtQuit {
    const char* name;
    bool stateFull;
    bool runtimeFull;
    const char* keptIn;
};

class QuitOnAFullDisk : public HistoryArchiveTest, public ::testing::WithParamInterface<FullAtQuit> {};

} // namespace

// The session is kept in the first folder with room, privately, and stays
// there through a launch that still finds the data folder full; the first
// launch with room takes it into the recent history, once, and removes it.
// Kept nowhere, the next launch says it was lost and why, once.
TEST_P(QuitOnAFullDisk, TheSessionIsKeptAsideForTheNextLaunchOrItSaysItWasLost)
{
    const FullAtQuit& full = GetParam();
    SmallTmpfs state(paths().stateDirectory());
    SmallTmpfs runtime(paths().runtimeDirectory());
    if (!state.mounted() || !runtime.mounted())
        GTEST_SKIP() << state.why().toStdString();
    const QString keptIn = QString::fromLatin1(full.keptIn);
    const QString folder = keptIn == QLatin1String("state") ? paths().stateDirectory() : paths().runtimeDirectory();
    const QString other = keptIn == QLatin1String("state") ? paths().runtimeDirectory() : paths().stateDirectory();

    AppViewModel& model = startSignedIn();
    beginSession(model, QStringLiteral("q"));
    disk->fill();
    if (full.stateFull)
        state.fill();
    if (full.runtimeFull)
        runtime.fill();
    const qint64 logSize = runtimeLogSize();
    Q_EMIT lifecycle->willTerminate();
    EXPECT_EQ(gracefulMarks.size(), 1u);
    const QStringList logged = runtimeLogLinesSince(logSize, QStringLiteral("history"));
    const auto makeRoom = [&] {
        disk->release();
        state.release();
        runtime.release();
    };

    if (keptIn.isEmpty()) {
        EXPECT_EQ(logged.filter(QStringLiteral("sessions not kept at quit count=1 of=1")).size(), 1)
            << logged.join(u'\n').toStdString();
        makeRoom();
        AppViewModel& next = startSignedIn();
        next.refreshRecentHistorySessions();
        EXPECT_TRUE(keptQuestions().empty());
        EXPECT_EQ(next.errorText(), QStringLiteral("上次退出时未能保存最近历史：磁盘空间不足，未保存的辅助记录已丢失"));
        AppViewModel& later = startSignedIn();
        later.refreshRecentHistorySessions();
        EXPECT_FALSE(later.errorText().has_value()) << "said once";
        return;
    }
    EXPECT_EQ(logged.filter(QStringLiteral("sessions kept aside at quit count=1 of=1")).size(), 1)
        << logged.join(u'\n').toStdString();
    EXPECT_EQ(keptAsideQuestions(folder), QStringList{QStringLiteral("q")});
    EXPECT_EQ(permissionBits(keptAside(folder)), 0600);
    EXPECT_FALSE(QFileInfo::exists(keptAside(other)));

    // Still no room: it waits aside, and a quit keeps it there again.
    AppViewModel& stillFull = startSignedIn();
    EXPECT_TRUE(stillFull.recentHistorySessions().empty());
    Q_EMIT lifecycle->willTerminate();
    EXPECT_EQ(keptAsideQuestions(folder), QStringList{QStringLiteral("q")});

    makeRoom();
    AppViewModel& next = startSignedIn();
    next.refreshRecentHistorySessions();
    EXPECT_EQ(keptQuestions(), std::vector<QString>{QStringLiteral("q")});
    EXPECT_EQ(next.recentHistorySessions().size(), 1u);
    EXPECT_FALSE(next.errorText().has_value());
    EXPECT_FALSE(QFileInfo::exists(keptAside(folder))) << "taken, so removed";
    Q_EMIT lifecycle->willTerminate();
    startSignedIn();
    EXPECT_EQ(keptQuestions(), std::vector<QString>{QStringLiteral("q")}) << "kept once";
}

INSTANTIATE_TEST_SUITE_P(Folders, QuitOnAFullDisk,
                         ::testing::Values(FullAtQuit{"DataFull", false, false, "state"},
                                           FullAtQuit{"DataAndStateFull", true, false, "runtime"},
                                           FullAtQuit{"EveryFolderFull", true, true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of kept sessions that does not read whole: every session that reads
// is taken, the file itself kept aside as it was, and the user hears of it.
TEST_F(HistoryArchiveTest, AKeptAsideFileThatDoesNotReadWholeIsKeptAsideAndTheRestTaken)
{
    RecentHistorySession readable;
    readable.accountScope = QStringLiteral("me@example.com");
    readable.turns = {ConversationTurn::make(QStringLiteral("kept"), QString())};
    const UnarchivedHistoryStore aside(paths());
    const QString file = aside.keep({readable});
    QByteArray bytes = readFile(file);
    bytes.insert(1, "{\"id\":\"damaged\"},");
    writeFile(QStringLiteral("state/Quillorbit/unarchived-history.json"), bytes);

    AppViewModel& model = startSignedIn();
    model.refreshRecentHistorySessions();
    EXPECT_EQ(keptQuestions(), std::vector<QString>{QStringLiteral("kept")});
    EXPECT_EQ(model.errorText(), QStringLiteral("部分最近历史无法读取，其余记录已保留"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(readFile(file + QStringLiteral(".unreadable")), bytes);
}

// "清空历史" takes the account's sessions kept aside too, while they still
// wait in memory: they never come back at a later launch; and what of a kept
// file did not read.
TEST_F(HistoryArchiveTest, ClearingTheHistoryTakesWhatWaitsAside)
{
    RecentHistorySession mine;
    mine.accountScope = QStringLiteral("me@example.com");
    mine.turns = {ConversationTurn::make(QStringLiteral("mine"), QString())};
    RecentHistorySession theirs;
    theirs.accountScope = QStringLiteral("other@example.com");
    theirs.turns = {ConversationTurn::make(QStringLiteral("theirs"), QString())};
    const UnarchivedHistoryStore aside(paths());
    aside.keep({mine, theirs});
    const QString unreadable = writeFile(QStringLiteral("state/Quillorbit/unarchived-history.json.unreadable"), "[{");

    // The preferences' key is made while there is room.
    storePreferences(AppPreferences());
    disk->fill();
    AppViewModel& model = startSignedIn();
    ASSERT_TRUE(model.recentHistorySessions().empty());
    // Room made meanwhile; the clear itself writes the recent history.
    disk->release();
    model.clearSavedHistory();
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_EQ(keptAsideQuestions(paths().stateDirectory()), QStringList{QStringLiteral("theirs")})
        << "the other account's stays";
    EXPECT_FALSE(QFileInfo::exists(unreadable)) << "as the recent history's own copies go";
    startSignedIn();
    EXPECT_TRUE(keptQuestions().empty());
    const std::vector<RecentHistorySession> others = RecentHistoryStore(paths()).load(QStringLiteral("other@example.com"));
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].id, theirs.id);
}

// A write the disk cuts short part-way (some room, not enough) says the disk
// is full, as one with no room does.
TEST_F(HistoryArchiveTest, AWriteCutShortByANearlyFullDiskSaysTheDiskIsFull)
{
    AppViewModel& model = startSignedIn();
    beginSession(model, QStringLiteral("q"));
    model.setHistory({ConversationTurn::make(QStringLiteral("q"), QString(64 * 1024, QLatin1Char('a')))});
    const QString room = paths().dataFile(QStringLiteral("room"));
    writeFile(QStringLiteral("data/Quillorbit/room"), QByteArray(8 * 1024, 'r'));
    disk->fill();
    QFile::remove(room);
    model.finishStopSession(false);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.errorText(), heldInMemory());
}

// A sign-out ends the session whatever the disk says; its history waits in
// memory and is kept, under its own entry, at the next session's end.
TEST_F(HistoryArchiveTest, ASessionEndedBySigningOutIsKeptWhenThereIsRoomAgain)
{
    AppViewModel& model = startSignedIn();
    beginSession(model, QStringLiteral("first"));
    disk->fill();
    model.resetAuthenticationState(QStringLiteral("请先登录"), QStringLiteral("请先登录"), std::nullopt);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_TRUE(keptQuestions().empty());

    disk->release();
    model.setIsSignedIn(true);
    beginSession(model, QStringLiteral("second"));
    model.finishStopSession(false);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(keptQuestions(), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
}

// A damaged record: the others still count, and the user hears of it once.
TEST_F(HistoryArchiveTest, SomeHistoryThatCannotBeReadIsSaidOnce)
{
    const RecentHistoryStore store(paths());
    RecentHistorySession readable;
    readable.accountScope = QStringLiteral("me@example.com");
    readable.turns = {ConversationTurn::make(QStringLiteral("kept"), QString())};
    store.insert(readable);
    QByteArray bytes = readFile(store.filePath());
    bytes.insert(1, "{\"id\":\"damaged\"},");
    writeFile(QStringLiteral("data/Quillorbit/recent-history.json"), bytes);

    AppViewModel& model = startSignedIn();
    model.refreshRecentHistorySessions();
    EXPECT_EQ(model.recentHistorySessions().size(), 1u);
    EXPECT_EQ(model.errorText(), QStringLiteral("部分最近历史无法读取，其余记录已保留"));

    model.setErrorText(std::nullopt);
    model.refreshRecentHistorySessions();
    beginSession(model, QStringLiteral("next"));
    model.finishStopSession(false);
    EXPECT_FALSE(model.errorText().has_value()) << "said once";
    EXPECT_EQ(keptQuestions(), (std::vector<QString>{QStringLiteral("kept"), QStringLiteral("next")}));
    EXPECT_EQ(readFile(store.filePath() + QStringLiteral(".unreadable")), bytes);
}
