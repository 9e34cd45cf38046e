#include "ViewModelTest.h"

#include "CaseNames.h"

#include "QtPrinters.h"
#include "SmallTmpfs.h"
#include "TypedInterface.h"
#include "overlay/SessionEndFlow.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;

// A running drama session with a turn to keep, over the view-model fixture
// (real stores, a fake folder chooser, virtual time).
class SessionEndFlowTest : public ViewModelTest {
protected:
    AppViewModel& running()
    {
        AppPreferences preferences;
        preferences.mode = AppMode::drama;
        preferences.email = QStringLiteral("me@example.com");
        storePreferences(preferences);
        AppViewModel& model = start([this](Services& services) {
            auto chooser = std::make_unique<FakeFolderChooser>();
            folders = chooser.get();
            services.folderChooser = std::move(chooser);
        });
        settleRefreshes(grantedAudit(), Status::installed);
        model.setIsSignedIn(true);
        model.startSession();
        speech->audits.back().resolve(grantedAudit());
        checker->checks.back().resolve(Status::installed);
        speech->starts.back()->succeed();
        model.setHistory({ConversationTurn::make(QStringLiteral("Hello there."), QString(), QStringLiteral("你好。"))});
        model.requestStopSession();
        EXPECT_TRUE(model.showsHistorySaveConfirmation());
        flow = std::make_unique<SessionEndFlow>(model, *scheduler);
        return model;
    }

    FakeFolderChooser* folders = nullptr;
    std::unique_ptr<SessionEndFlow> flow;
};

class SessionEndAnswer : public SessionEndFlowTest, public ::testing::WithParamInterface<Alerts::ButtonRole> {};

TEST_P(SessionEndAnswer, TheDialogClosesFirstAndTheSessionEndsOnALaterTurn)
{
    const bool saves = GetParam() == Alerts::ButtonRole::default_;
    AppViewModel& model = running();
    const QString folder = root() + QStringLiteral("/history");
    QDir().mkpath(folder);
    folders->answer = folder;

    flow->answer(GetParam());
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_TRUE(folders->messages.empty());

    runLaterTurns();
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(folders->messages.size(), saves ? 1u : 0u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), saves ? 1 : 0);
    EXPECT_FALSE(flow->saveFailure());
}

INSTANTIATE_TEST_SUITE_P(Answers, SessionEndAnswer,
                         ::testing::Values(Alerts::ButtonRole::default_, Alerts::ButtonRole::destructive),
                         [](const ::testing::TestParamInfo<Alerts::ButtonRole>& info) {
                             return info.param == Alerts::ButtonRole::default_ ? "default_" : "destructive";
                         });

TEST_F(SessionEndFlowTest, CancelOnlyClosesTheDialog)
{
    AppViewModel& model = running();
    for (Alerts::ButtonRole role : {Alerts::ButtonRole::cancel, Alerts::ButtonRole::plain}) {
        flow->answer(role);
        runLaterTurns();
        EXPECT_FALSE(model.showsHistorySaveConfirmation());
        EXPECT_TRUE(model.isSessionRunning());
        // Stop again: the dialog comes back.
        model.requestStopSession();
        EXPECT_TRUE(model.showsHistorySaveConfirmation());
    }
    EXPECT_TRUE(folders->messages.empty());
}

// Ending stopped capture to recognise what was heard; the dialog cancelled,
// the session listens again.
TEST_F(SessionEndFlowTest, ACancelAfterTheRecogniserFinishedListensAgain)
{
    AppViewModel& model = running();
    flow->answer(Alerts::ButtonRole::cancel);
    speech->finishesHeard = true;
    model.requestStopSession();
    EXPECT_FALSE(speech->capturing);
    speech->completeFinish();
    runLaterTurns();
    ASSERT_TRUE(model.showsHistorySaveConfirmation());
    const size_t starts = speech->starts.size();

    flow->answer(Alerts::ButtonRole::cancel);
    speech->audits.back().resolve(grantedAudit());
    runLaterTurns();
    ASSERT_EQ(speech->starts.size(), starts + 1);
    speech->starts.back()->succeed();
    runLaterTurns();
    EXPECT_TRUE(speech->capturing);
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
}

TEST_F(SessionEndFlowTest, AFailedSaveIsKeptForTheOverlayUntilDismissedOrTheSessionEnds)
{
    AppViewModel& model = running();
    flow->answer(Alerts::ButtonRole::default_);
    runLaterTurns(); // the folder chooser is cancelled
    ASSERT_EQ(folders->messages.size(), 1u);
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_EQ(flow->saveFailure(), QStringLiteral("保存历史失败：还没有选择历史保存位置"));
    EXPECT_EQ(flow->saveFailureAdvice(), QStringLiteral("请重新选择保存位置后再试"));
    // As the overlay reads it: typed, beside whether it shows.
    EXPECT_TRUE(flow->property("showsSaveFailure").toBool());
    EXPECT_EQ(flow->property("saveFailure").toString(), QStringLiteral("保存历史失败：还没有选择历史保存位置"));
    flow->dismissSaveFailure();
    EXPECT_FALSE(flow->saveFailure());
    EXPECT_FALSE(flow->property("showsSaveFailure").toBool());
    EXPECT_EQ(flow->property("saveFailure").toString(), QString());

    // Failing again shows it again; ending the session by other means drops it.
    model.requestStopSession();
    flow->answer(Alerts::ButtonRole::default_);
    runLaterTurns();
    EXPECT_TRUE(flow->saveFailure());
    model.stopSession();
    EXPECT_FALSE(flow->saveFailure());
}

// A history file that cannot be written (its folder on a full disk, or gone)
// keeps the session with capture still stopped; once the failure is read the
// end is asked again, and saving then asks for a folder first.
TEST_F(SessionEndFlowTest, AFailedSaveKeepsCaptureStoppedAndAsksForAnotherFolder)
{
    AppViewModel& model = running();
    model.updatePreferences([this](AppPreferences& p) { p.historySaveFolderPath = root() + QStringLiteral("/gone/file"); });
    QFile blocker(root() + QStringLiteral("/gone"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    const size_t starts = speech->starts.size();
    flow->answer(Alerts::ButtonRole::default_);
    runLaterTurns();
    ASSERT_TRUE(flow->saveFailure());
    EXPECT_TRUE(folders->messages.empty()) << "a folder was set";
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_FALSE(speech->capturing);
    EXPECT_EQ(speech->starts.size(), starts) << "capture stays stopped while the student decides";

    flow->acknowledgeSaveFailure();
    EXPECT_FALSE(flow->saveFailure());
    EXPECT_TRUE(model.showsHistorySaveConfirmation());
    const QString other = root() + QStringLiteral("/history");
    QDir().mkpath(other);
    folders->answer = other;
    flow->answer(Alerts::ButtonRole::default_);
    runLaterTurns();
    EXPECT_EQ(folders->messages.size(), 1u) << "saving asked for a folder";
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(QDir(other).entryList(QDir::Files).size(), 1);
}

// Ending on a full disk: the recent history cannot keep the session, yet it
// ends and the overlay goes; the main window says why.
TEST_F(SessionEndFlowTest, ARecentHistoryThatCannotBeWrittenStillEndsTheSession)
{
    SmallTmpfs disk(paths().applicationDataDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    AppViewModel& model = running();
    disk.fill();
    flow->answer(Alerts::ButtonRole::destructive);
    runLaterTurns();
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_FALSE(speech->capturing);
    EXPECT_FALSE(flow->saveFailure());
    EXPECT_EQ(model.errorText(), QStringLiteral("保存最近历史失败：磁盘空间不足。这次的记录先留在内存中，磁盘有空间后，"
                                                "结束下一次辅助或退出应用时会再保存；退出时仍没有空间则会丢失"));
    EXPECT_TRUE(model.recentHistorySessions().empty());
}

TEST_F(SessionEndFlowTest, AnAnswerForASessionThatEndedMeanwhileEndsNothing)
{
    AppViewModel& model = running();
    flow->answer(Alerts::ButtonRole::default_);
    model.stopSession();
    const QString status = model.runtimeStatusText();
    runLaterTurns();
    EXPECT_TRUE(folders->messages.empty());
    EXPECT_EQ(model.runtimeStatusText(), status);
    EXPECT_TRUE(model.recentHistorySessions().empty());
}

} // namespace

// The overlay reads every value typed and writes none.
TEST(SessionEndFlowInterface, IsTypedAndReadOnly)
{
    EXPECT_EQ(typedInterfaceFaults(SessionEndFlow::staticMetaObject, {}), QStringList());
}
