// Two real launches of the program over one user's folders.
#include "LoopbackServer.h"
#include "SmallTmpfs.h"
#include "TempAppPaths.h"

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>
#include <signal.h>

namespace {

const QString kAbnormalExitTitle = QStringLiteral("应用上次运行异常退出");

class SingleInstanceTest : public TempAppPathsTest {
protected:
    ~SingleInstanceTest() override
    {
        for (auto& process : m_processes)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kTestPatienceMs);
            }
    }

    QProcess& launch()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), root() + QStringLiteral("/state"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
        if (withRuntimeFolder)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeBase());
        else
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QStringLiteral(QUILLORBIT_PROGRAM), {});
        EXPECT_TRUE(process->waitForStarted(kTestPatienceMs));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    QString runtimeBase() const { return root() + QStringLiteral("/run"); }
    // The folder the program finds from XDG_RUNTIME_DIR.
    QString runtimeFolder() const { return AppPaths::runtimeFolderFor(runtimeBase(), paths().applicationDataDirectory()); }
    QString runState() const { return paths().dataFile(QStringLiteral("fault-report-run-state.json")); }
    QString runtimeLog() const { return paths().logFile(QStringLiteral("runtime-debug.log")); }

    // The run's state is written once the instance has started its fault
    // reporting, which a second instance must never reach.
    QByteArray waitForRunState(const QByteArray& other = {}) const
    {
        QByteArray contents;
        spinUntil(
            [&] {
                contents = readFile(runState());
                return !contents.isEmpty() && contents != other;
            });
        return contents;
    }

    // As on a desktop; without it only the data folder's lock guards.
    bool withRuntimeFolder = true;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

class FullDataFolder : public SingleInstanceTest, public ::testing::WithParamInterface<bool> {};

TEST_F(SingleInstanceTest, ASecondLaunchBringsTheRunningOneForwardAndTouchesNothing)
{
    QProcess& first = launch();
    const QByteArray firstRun = waitForRunState();
    ASSERT_FALSE(firstRun.isEmpty());
    // The running instance's lock is old: its age alone never makes it stale.
    QFile lock(paths().dataFile(QStringLiteral("quillorbit-instance.lock")));
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    lock.close();

    for (int launchIndex = 0; launchIndex < 2; ++launchIndex) {
        QProcess& second = launch();
        ASSERT_TRUE(second.waitForFinished(kTestPatienceMs));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(readFile(runState()), firstRun);
    EXPECT_FALSE(readFile(paths().dataFile(QStringLiteral("fault-report-queue.json"))).contains(kAbnormalExitTitle.toUtf8()));
    EXPECT_TRUE(spinUntil(
        [&] { return readFile(runtimeLog()).count("another launch asked to show the window") == 2; }));

    // The first ends cleanly: the next launch finds its clean exit, not a crash.
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(kTestPatienceMs));
    QProcess& next = launch();
    waitForRunState(firstRun);
    EXPECT_EQ(next.state(), QProcess::Running);
    EXPECT_FALSE(readFile(paths().dataFile(QStringLiteral("fault-report-queue.json"))).contains(kAbnormalExitTitle.toUtf8()));
}

TEST_F(SingleInstanceTest, TheLockOfAnInstanceThatDiedIsTakenOverAndItsCrashReported)
{
    QProcess& first = launch();
    const QByteArray firstRun = waitForRunState();
    ASSERT_FALSE(firstRun.isEmpty());
    first.kill();
    ASSERT_TRUE(first.waitForFinished(kTestPatienceMs));
    ASSERT_TRUE(QFileInfo::exists(paths().dataFile(QStringLiteral("quillorbit-instance.lock"))));

    QProcess& next = launch();
    EXPECT_FALSE(waitForRunState(firstRun).isEmpty());
    EXPECT_EQ(next.state(), QProcess::Running);
    // Queued, or already accepted by a backend that happens to answer on the built-in address.
    EXPECT_TRUE(spinUntil(
        [&] {
            return readFile(paths().dataFile(QStringLiteral("fault-report-queue.json"))).contains(kAbnormalExitTitle.toUtf8())
                || readFile(runtimeLog()).contains("upload succeeded");
        }));
}

// A launch while the running instance quits ends with a window: the
// instance answers no more once it quits, and a request it took and never
// answered is closed; the launch waits for it to go and is the instance then.
TEST_F(SingleInstanceTest, ALaunchWhileTheInstanceQuitsIsTheInstanceOnceItHasGone)
{
    auto quitting = std::make_unique<SingleInstance>(paths().applicationDataDirectory());
    ASSERT_TRUE(quitting->claim());
    // The request comes as the quit begins: taken, and never answered.
    int asked = 0;
    QObject::connect(quitting.get(), &SingleInstance::activationRequested, [&] {
        ++asked;
        quitting->stopAnswering();
    });
    QProcess& next = launch();
    ASSERT_TRUE(spinUntil([&] { return asked == 1; }));
    // Not answered, it waits for the lock: it writes nothing yet.
    EXPECT_EQ(next.state(), QProcess::Running);
    EXPECT_TRUE(readFile(runState()).isEmpty());

    quitting.reset();
    EXPECT_FALSE(waitForRunState().isEmpty()) << "the launch ended without becoming the instance";
    EXPECT_EQ(next.state(), QProcess::Running);
    EXPECT_EQ(asked, 1);
}

// Once the quit has begun the instance answers no launch, even where the
// quit still delivers events (a nested loop in a handler or the teardown),
// which a launch's own wait for the quitting process to end does not guard
// against; the launch meanwhile is the instance once the quitting one has gone.
TEST_F(SingleInstanceTest, ALaunchDuringAQuitThatStillDeliversEventsIsNotAnswered)
{
    auto quitting = std::make_unique<SingleInstance>(paths().applicationDataDirectory(), runtimeFolder());
    ASSERT_TRUE(quitting->claim());
    int asked = 0;
    QObject::connect(quitting.get(), &SingleInstance::activationRequested, [&] { ++asked; });
    QProcess* next = nullptr;
    QByteArray answer;
    QObject duringTheQuit;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &duringTheQuit, [&] {
        next = &launch();
        // Asked as a launch asks, while events are still delivered.
        QLocalSocket ask;
        ask.connectToServer(quitting->socketPath());
        if (ask.state() == QLocalSocket::ConnectedState) {
            ask.write("raise\n");
            ask.flush();
        }
        EXPECT_TRUE(spinUntil([&] { return ask.state() != QLocalSocket::ConnectedState || ask.canReadLine(); }));
        answer = ask.bytesAvailable() > 0 ? ask.readAll() : QByteArray();
        quitting.reset();
    });
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(answer.isEmpty()) << answer.constData();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(waitForRunState().isEmpty()) << "the launch ended without becoming the instance";
    EXPECT_EQ(next->state(), QProcess::Running);
}

// With the data folder on a full disk no lock can be written there: a second
// launch still finds the running instance and only brings it forward, also
// once the disk has room again (a lock free there proves nothing), with the
// runtime folder's lock or, without one, through the running instance's
// answer alone.
TEST_P(FullDataFolder, TwoLaunchesLeaveOneInstance)
{
    withRuntimeFolder = GetParam();
    SmallTmpfs disk(paths().applicationDataDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    disk.fill();
    QProcess& first = launch();
    ASSERT_TRUE(spinUntil([&] { return readFile(runtimeLog()).contains("init mode="); }))
        << "the first launch did not start";
    EXPECT_FALSE(QFileInfo::exists(paths().dataFile(QStringLiteral("quillorbit-instance.lock"))));
    EXPECT_EQ(QFileInfo::exists(runtimeFolder() + QStringLiteral("/quillorbit-instance.lock")), withRuntimeFolder);

    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "room made" : "still full");
        if (room)
            disk.release();
        QProcess& second = launch();
        ASSERT_TRUE(second.waitForFinished(kTestPatienceMs)) << "a second instance runs";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(spinUntil(
        [&] { return readFile(runtimeLog()).count("another launch asked to show the window") == 2; }));
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(kTestPatienceMs));
}

// Two launches at once on a full data folder, neither listening yet: the
// runtime folder's lock leaves one of them the instance.
TEST_F(SingleInstanceTest, TwoLaunchesAtOnceOnAFullDataFolderLeaveOne)
{
    SmallTmpfs disk(paths().applicationDataDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    disk.fill();
    QProcess& one = launch();
    QProcess& other = launch();
    ASSERT_TRUE(spinUntil([&] { return one.state() == QProcess::NotRunning || other.state() == QProcess::NotRunning; }))
        << "both run";
    QProcess& ended = one.state() == QProcess::NotRunning ? one : other;
    QProcess& running = &ended == &one ? other : one;
    EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode(), 0);
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_TRUE(spinUntil([&] { return readFile(runtimeLog()).count("another launch asked to show the window") == 1; }));
}

INSTANTIATE_TEST_SUITE_P(RuntimeFolder, FullDataFolder, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "WithRuntimeFolder" : "WithoutRuntimeFolder"); });

// Under umask 000 the program still makes its folders (the state folder's
// "Quillorbit" among them) and its instance lock the user's alone.
TEST_F(SingleInstanceTest, FoldersAndTheLockAreMadePrivateUnderAnOpenUmask)
{
    {
        const CommonUmask umask(0);
        launch();
    }
    ASSERT_FALSE(waitForRunState().isEmpty());
    for (const QString& base : {paths().applicationDataDirectory(), paths().logsDirectory(),
                                QFileInfo(paths().userDefaultsFile()).path(), runtimeFolder()})
        for (QString folder = base; folder != root(); folder = QFileInfo(folder).path())
            EXPECT_EQ(permissionBits(folder), 0700) << folder.toStdString();
    EXPECT_EQ(permissionBits(paths().dataFile(QStringLiteral("quillorbit-instance.lock"))), 0600);
    EXPECT_EQ(permissionBits(runtimeFolder() + QStringLiteral("/quillorbit-instance.lock")), 0600);
    EXPECT_EQ(permissionBits(runtimeLog()), 0600);
}

} // namespace
