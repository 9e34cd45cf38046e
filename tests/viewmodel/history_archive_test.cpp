#include "SmallTmpfs.h"
#include "ViewModelTest.h"

#include "storage/RecentHistoryStore.h"

#include <QDir>
#include <QFile>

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
    qsizetype exportedFiles() const { return QDir(exportFolder()).entryList(QDir::Files).size(); }

    std::unique_ptr<SmallTmpfs> disk;
    FakeWindow window;
};

class EndOnAFullDisk : public HistoryArchiveTest, public ::testing::WithParamInterface<bool> {};

} // namespace

// Either answer of the end dialog: the session is not lost when the recent
// history cannot be written; it goes on, the user reads why, and ending it
// again once there is room keeps it once.
TEST_P(EndOnAFullDisk, TheSessionGoesOnUntilItIsKeptOnce)
{
    const bool saveHistory = GetParam();
    AppViewModel& model = startSignedIn();
    beginSession(model, QStringLiteral("q"));
    disk->fill();

    model.requestStopSession();
    model.finishStopSession(saveHistory);
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_EQ(model.errorText(), QStringLiteral("保存历史失败：磁盘空间不足"));
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("最近历史未能保存，请稍后再试"));
    EXPECT_EQ(exportedFiles(), 0) << "nothing is exported while the session goes on";

    model.finishStopSession(saveHistory); // still full
    EXPECT_TRUE(model.isSessionRunning());

    disk->release();
    model.finishStopSession(saveHistory);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(keptQuestions(), std::vector<QString>{QStringLiteral("q")});
    EXPECT_EQ(model.recentHistorySessions().size(), 1u);
    EXPECT_EQ(exportedFiles(), saveHistory ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, EndOnAFullDisk, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "SaveAndEnd" : "EndWithoutSaving"); });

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
