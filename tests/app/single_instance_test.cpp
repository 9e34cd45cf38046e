// Two real launches of the program over one user's folders.
#include "LoopbackServer.h"
#include "TempAppPaths.h"

#include "app/SingleInstance.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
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
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QStringLiteral(QUILLORBIT_PROGRAM), {});
        EXPECT_TRUE(process->waitForStarted(kTestPatienceMs));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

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

    std::vector<std::unique_ptr<QProcess>> m_processes;
};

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
                                QFileInfo(paths().userDefaultsFile()).path()})
        for (QString folder = base; folder != root(); folder = QFileInfo(folder).path())
            EXPECT_EQ(permissionBits(folder), 0700) << folder.toStdString();
    EXPECT_EQ(permissionBits(paths().dataFile(QStringLiteral("quillorbit-instance.lock"))), 0600);
    EXPECT_EQ(permissionBits(runtimeLog()), 0600);
}

} // namespace
