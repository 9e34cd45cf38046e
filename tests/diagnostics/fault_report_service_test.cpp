#include "FaultReportRig.h"

#include "TempAppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FaultReportServiceTest : public TempAppPathsTest {
protected:
    FaultReportRig& rig(const QString& name = QStringLiteral("main"))
    {
        auto& slot = m_rigs[name];
        if (!slot)
            slot = std::make_unique<FaultReportRig>(root() + QLatin1Char('/') + name);
        return *slot;
    }

private:
    std::map<QString, std::unique_ptr<FaultReportRig>> m_rigs;
};

} // namespace

TEST_F(FaultReportServiceTest, AbnormalExitRuleOverRunStateFixtures)
{
    const struct {
        const char* name;
        std::optional<QByteArray> previous;
        bool report;
    } cases[] = {
        {"first-start", std::nullopt, false},
        {"empty-file", QByteArray(), false},
        {"clean-exit", R"({"startedAt":"2026-01-01T07:00:00.000Z","cleanExitAt":"2026-01-01T07:30:00.000Z"})", false},
        {"clean-exit-and-reason",
         R"({"startedAt":"a","cleanExitAt":"b","expectedTerminationReason":"something"})", false},
        {"permission-restart-old",
         R"({"startedAt":"a","expectedTerminationReason":"permission_restart","expectedTerminationAt":"2020-01-01T00:00:00.000Z"})",
         false},
        {"other-reason", R"({"startedAt":"a","expectedTerminationReason":"Permission_Restart"})", true},
        {"crashed", R"({"startedAt":"2026-01-01T07:00:00.000Z","appVersion":"0.9","currentMode":"lecture"})", true},
        {"empty-object", "{}", false},
        {"garbage", "not json", false},
        {"number-start", R"({"startedAt":5})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultReportRig& r = rig(QString::fromLatin1(c.name));
        if (c.previous)
            r.writeRunState(*c.previous);
        FaultReportRig::run(r.service->bootstrap(QStringLiteral("interview")));

        const auto queue = r.queue();
        ASSERT_EQ(queue.size(), c.report ? 1u : 0u);
        EXPECT_EQ(r.queueFileExists(), c.report);
        // Whatever was there, the file now describes this run.
        RunState expected;
        expected.startedAt = r.nowText();
        expected.appVersion = QStringLiteral("1.0.0");
        expected.currentMode = QStringLiteral("interview");
        EXPECT_EQ(r.runState(), expected);
    }

    const QueuedFaultReport report = rig("crashed").queue().at(0);
    const FaultReportPayload& p = report.payload;
    EXPECT_EQ(p.eventType, QStringLiteral("abnormal_exit"));
    EXPECT_EQ(p.severity, QStringLiteral("critical"));
    EXPECT_EQ(p.category, QStringLiteral("app-lifecycle"));
    EXPECT_EQ(p.title, QStringLiteral("应用上次运行异常退出"));
    EXPECT_EQ(p.summary, QStringLiteral("Quillorbit 上一次运行没有记录到正常退出，已在本次启动后补传异常退出报告。"));
    EXPECT_EQ(p.currentMode, QStringLiteral("interview"));
    EXPECT_EQ(p.platform, QStringLiteral("linux"));
    EXPECT_EQ(p.metadata, (QMap<QString, QString>{{"previous_started_at", "2026-01-01T07:00:00.000Z"},
                                                   {"previous_app_version", "0.9"},
                                                   {"previous_mode", "lecture"}}));
    EXPECT_EQ(report.attemptCount, 1); // the bootstrap flush tried it (no backend configured)
    EXPECT_EQ(rig("other-reason").queue().at(0).payload.metadata,
              (QMap<QString, QString>{{"previous_started_at", "a"},
                                      {"previous_app_version", "unknown"},
                                      {"previous_mode", "unknown"}}));
}

TEST_F(FaultReportServiceTest, AbnormalExitCarriesThePreviousRunsLog)
{
    FaultReportRig& r = rig();
    r.writeRunState(R"({"startedAt":"a"})");
    r.logger.log(QStringLiteral("session"), QStringLiteral("last words of the previous run")).waitForFinished();
    FaultReportRig::run(r.service->bootstrap(std::nullopt));
    const auto queue = r.queue();
    ASSERT_EQ(queue.size(), 1u);
    ASSERT_TRUE(queue[0].payload.recentLogExcerpt);
    EXPECT_TRUE(queue[0].payload.recentLogExcerpt->endsWith(QStringLiteral("[session] last words of the previous run")));
    EXPECT_FALSE(queue[0].payload.currentMode);
}

TEST_F(FaultReportServiceTest, BootstrapRunsOnce)
{
    FaultReportRig& r = rig();
    FaultReportRig::run(r.service->bootstrap(QStringLiteral("lecture")));
    QFile::remove(r.service->runStateFilePath());
    r.writeRunState(R"({"startedAt":"a"})");
    FaultReportRig::run(r.service->bootstrap(QStringLiteral("lecture")));
    EXPECT_FALSE(r.queueFileExists());
    EXPECT_EQ(r.runState().startedAt, QStringLiteral("a"));
}

// The new run state is on disk before the abnormal-exit report is awaited, so
// a quit during that wait keeps its clean-exit mark.
TEST_F(FaultReportServiceTest, GracefulMarkDuringBootstrapIsKept)
{
    FaultReportRig& r = rig();
    r.writeRunState(R"({"startedAt":"2026-01-01T07:00:00.000Z"})");
    // The log is a named pipe: the excerpt's read waits for a writer, so
    // bootstrap stays suspended until the test lets it go.
    QDir().mkpath(QFileInfo(r.logger.filePath()).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(r.logger.filePath()).constData(), 0600), 0);
    bool done = false;
    r.start(r.service->bootstrap(QStringLiteral("drama")), done);
    ASSERT_FALSE(done);
    EXPECT_EQ(r.runState().startedAt, r.nowText());
    r.service->markGracefulTermination(QStringLiteral("drama"));

    int writer = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        writer = ::open(QFile::encodeName(r.logger.filePath()).constData(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
    }, 10000));
    ::close(writer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(r.runState().cleanExitAt);
    EXPECT_EQ(r.queue().size(), 1u);
}

TEST_F(FaultReportServiceTest, MarksOverOneRun)
{
    FaultReportRig& r = rig();
    FaultReportRig::run(r.service->bootstrap(QStringLiteral("interview")));
    const QString startedAt = r.runState().startedAt;

    FaultReportService::markExpectedTerminationForCurrentRun(ExpectedTerminationReason::permissionRestart,
                                                             QStringLiteral("defense"), QStringLiteral("1.0.1"), r.paths);
    RunState state = r.runState();
    EXPECT_EQ(state.startedAt, startedAt);
    EXPECT_EQ(state.expectedTerminationReason, QStringLiteral("permission_restart"));
    EXPECT_TRUE(state.expectedTerminationAt);
    EXPECT_FALSE(state.cleanExitAt);
    EXPECT_EQ(state.currentMode, QStringLiteral("defense"));

    FaultReportService::markGracefulTerminationForCurrentRun(std::nullopt, QStringLiteral("1.0.1"), r.paths);
    state = r.runState();
    EXPECT_TRUE(state.cleanExitAt);
    EXPECT_FALSE(state.expectedTerminationReason);
    EXPECT_FALSE(state.expectedTerminationAt);
    EXPECT_FALSE(state.currentMode); // an absent mode clears it
    const QJsonObject json = QJsonDocument::fromJson(*r.runStateBytes()).object();
    EXPECT_FALSE(json.contains("currentMode"));
    EXPECT_FALSE(json.contains("expectedTerminationReason"));

    // The expected-termination mark after the graceful one leaves the clean exit in place.
    FaultReportService::markExpectedTerminationForCurrentRun(ExpectedTerminationReason::permissionRestart,
                                                             QStringLiteral("lecture"), QStringLiteral("1.0.1"), r.paths);
    EXPECT_TRUE(r.runState().cleanExitAt);
}

TEST_F(FaultReportServiceTest, MarkWithoutFileStartsAState)
{
    const AppPaths paths = AppPaths::underRoot(root() + QStringLiteral("/nofile"));
    FaultReportService::markGracefulTerminationForCurrentRun(QStringLiteral("lecture"), QStringLiteral("1.0.0"), paths);
    const auto state = Json::decode<RunState>(*AtomicFile::read(paths.dataFile("fault-report-run-state.json")));
    EXPECT_TRUE(IsoTime::parseStrict(state.startedAt));
    ASSERT_TRUE(state.cleanExitAt);
    EXPECT_LE(IsoTime::parseStrict(state.startedAt)->msecsTo(*IsoTime::parseStrict(*state.cleanExitAt)), 1000);
    EXPECT_EQ(state.currentMode, QStringLiteral("lecture"));
}

// A relaunched instance owns the run state; the old instance quitting must not touch it.
TEST_F(FaultReportServiceTest, MarksLeaveAnotherRunsStateAlone)
{
    FaultReportRig& r = rig();
    FaultReportRig::run(r.service->bootstrap(QStringLiteral("interview")));
    const QByteArray newer = R"({"startedAt":"2099-01-01T00:00:00.000Z","appVersion":"2.0.0"})";
    r.writeRunState(newer);
    FaultReportService::markGracefulTerminationForCurrentRun(QStringLiteral("interview"), QStringLiteral("1.0.0"), r.paths);
    FaultReportService::markExpectedTerminationForCurrentRun(ExpectedTerminationReason::permissionRestart,
                                                             QStringLiteral("interview"), QStringLiteral("1.0.0"), r.paths);
    EXPECT_EQ(r.runStateBytes(), newer);

    // Before this process has started its run, an unclean previous state stays
    // for bootstrap to report rather than being marked clean.
    FaultReportRig& fresh = rig(QStringLiteral("fresh"));
    fresh.writeRunState(R"({"startedAt":"2026-01-01T07:00:00.000Z"})");
    FaultReportService::markGracefulTerminationForCurrentRun(QStringLiteral("lecture"), QStringLiteral("1.0.0"), fresh.paths);
    EXPECT_FALSE(fresh.runState().cleanExitAt);
}

TEST_F(FaultReportServiceTest, DuplicateWindowOnTheVirtualClock)
{
    FaultReportRig& r = rig();
    FaultReportRig::run(r.capture(QStringLiteral("登录失败")));
    r.scheduler.advance(std::chrono::seconds(299));
    FaultReportRig::run(r.capture(QStringLiteral("登录失败")));
    // Not queued again, but the call still flushes: the first report is tried a second time.
    ASSERT_EQ(r.queue().size(), 1u);
    EXPECT_EQ(r.queue().at(0).attemptCount, 2);
    // Letter case does not make a new failure; a leading blank does.
    FaultReportRig::run(r.service->captureHandledFailure(QStringLiteral("AUTH-LOGIN"), QStringLiteral("登录失败"),
                                                         QStringLiteral("SUMMARY"), FaultReportSeverity::error,
                                                         std::nullopt, {}));
    EXPECT_EQ(r.queue().size(), 1u);
    FaultReportRig::run(r.capture(QStringLiteral(" 登录失败")));
    EXPECT_EQ(r.queue().size(), 2u);
    EXPECT_EQ(r.queue().at(1).payload.title, QStringLiteral("登录失败"));

    r.scheduler.advance(std::chrono::seconds(1));
    FaultReportRig::run(r.capture(QStringLiteral("登录失败")));
    EXPECT_EQ(r.queue().size(), 3u);
}

TEST_F(FaultReportServiceTest, RepeatsEveryHundredSecondsQueueEveryThreeHundred)
{
    FaultReportRig& r = rig();
    std::vector<QString> queuedAt;
    for (int i = 0; i <= 6; ++i) {
        FaultReportRig::run(r.capture(QStringLiteral("重复")));
        r.scheduler.advance(std::chrono::seconds(100));
    }
    const auto queue = r.queue();
    ASSERT_EQ(queue.size(), 3u);
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    EXPECT_EQ(queue[0].queuedAt, FaultReportTime::timestampString(start));
    EXPECT_EQ(queue[1].queuedAt, FaultReportTime::timestampString(start.addSecs(300)));
    EXPECT_EQ(queue[2].queuedAt, FaultReportTime::timestampString(start.addSecs(600)));
}

TEST_F(FaultReportServiceTest, StoredFieldsAreClamped)
{
    FaultReportRig r(root() + QStringLiteral("/clamps"), QString(), QStringLiteral("   "));
    FaultReportRig::run(r.service->captureHandledFailure(
        QStringLiteral("  session-start \n"), QString(161, QLatin1Char('t')), QString(600, QLatin1Char('s')) + "   ",
        FaultReportSeverity::critical, QStringLiteral("  "),
        {{QStringLiteral(" error "), QStringLiteral(" boom ")}, {QStringLiteral("empty"), QStringLiteral(" ")}}));
    const auto queue = r.queue();
    ASSERT_EQ(queue.size(), 1u);
    const FaultReportPayload& p = queue[0].payload;
    EXPECT_EQ(p.category, QStringLiteral("session-start"));
    EXPECT_EQ(p.title, QString(160, QLatin1Char('t')));
    EXPECT_EQ(p.summary, QString(600, QLatin1Char('s')));
    EXPECT_EQ(p.severity, QStringLiteral("critical"));
    EXPECT_FALSE(p.deviceName);
    EXPECT_FALSE(p.currentMode);
    EXPECT_EQ(p.appVersion, QStringLiteral("1.0.0"));
    EXPECT_EQ(p.metadata, (QMap<QString, QString>{{"error", "boom"}}));
    EXPECT_EQ(p.reportID.size(), 36);
    EXPECT_EQ(p.reportID, p.reportID.toLower());
    EXPECT_EQ(p.fingerprint.size(), 64);
    const QJsonObject json = QJsonDocument::fromJson(Json::encode(queue[0])).object();
    EXPECT_FALSE(json.contains("device_name"));
    EXPECT_FALSE(json.contains("current_mode"));
}

TEST_F(FaultReportServiceTest, QueueKeepsTheNewestFifty)
{
    FaultReportRig& r = rig();
    std::vector<QueuedFaultReport> reports;
    for (int i = 0; i < 50; ++i)
        reports.push_back(FaultReportRig::report(QStringLiteral("id-%1").arg(i)));
    r.writeQueue(reports);
    FaultReportRig::run(r.capture(QStringLiteral("第五十一个")));
    const auto queue = r.queue();
    ASSERT_EQ(queue.size(), 50u);
    EXPECT_EQ(queue.front().reportID(), QStringLiteral("id-1"));
    EXPECT_EQ(queue.back().payload.title, QStringLiteral("第五十一个"));
}

TEST_F(FaultReportServiceTest, BackoffOnTheVirtualClock)
{
    FaultReportRig& r = rig();
    QueuedFaultReport failed = FaultReportRig::report(QStringLiteral("id-1"));
    failed.attemptCount = 2;
    failed.lastAttemptAt = FaultReportTime::timestampString(r.scheduler.wallNow().addSecs(-119));
    QueuedFaultReport garbled = FaultReportRig::report(QStringLiteral("id-2"));
    garbled.lastAttemptAt = QStringLiteral("soon");
    r.writeQueue({failed, garbled});

    FaultReportRig::run(r.service->flushPendingReports());
    auto queue = r.queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0], failed); // skipped, unchanged
    EXPECT_EQ(queue[1].attemptCount, 1); // no readable time: tried (no backend: fails)
    EXPECT_EQ(queue[1].lastAttemptAt, r.nowText());

    r.scheduler.advance(std::chrono::seconds(1));
    FaultReportRig::run(r.service->flushPendingReports());
    queue = r.queue();
    EXPECT_EQ(queue[0].attemptCount, 3);
    EXPECT_EQ(queue[0].lastAttemptAt, r.nowText());
    EXPECT_EQ(queue[1].attemptCount, 1); // its own back-off now
}

TEST_F(FaultReportServiceTest, FlushOverNoQueueWritesNothing)
{
    FaultReportRig& r = rig();
    FaultReportRig::run(r.service->flushPendingReports());
    EXPECT_FALSE(r.queueFileExists());
    EXPECT_TRUE(QDir(r.paths.applicationDataDirectory()).exists());

    // An undecodable queue counts as empty: a flush leaves it alone, and the
    // next enqueue keeps it aside before writing the new queue.
    const QByteArray garbled = "[{\"report_id\":1}]";
    AtomicFile::write(r.service->queueFilePath(), garbled);
    FaultReportRig::run(r.service->flushPendingReports());
    EXPECT_EQ(AtomicFile::read(r.service->queueFilePath()), garbled);
    FaultReportRig::run(r.capture(QStringLiteral("新的")));
    EXPECT_EQ(r.queue().size(), 1u);
    EXPECT_EQ(AtomicFile::read(r.service->queueFilePath() + QStringLiteral(".unreadable")), garbled);

    // An empty file is simply an empty queue.
    FaultReportRig& empty = rig(QStringLiteral("empty"));
    AtomicFile::write(empty.service->queueFilePath(), QByteArray());
    FaultReportRig::run(empty.capture(QStringLiteral("新的")));
    EXPECT_EQ(empty.queue().size(), 1u);
    EXPECT_FALSE(QFile::exists(empty.service->queueFilePath() + QStringLiteral(".unreadable")));
}
