#include "FaultReportRig.h"

#include "TempAppPaths.h"
#include "TestPatience.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class RunStateProcess : public TempAppPathsTest {
protected:
    // Starts the child over root(), waits until its run has begun, ends it
    // with `signal`, and returns how it ended.
    QProcess::ExitStatus runChildUntil(const QString& folder, int signal, int* exitCode)
    {
        QProcess child;
        child.start(QStringLiteral(QUILLORBIT_RUN_STATE_CHILD), {folder});
        EXPECT_TRUE(child.waitForStarted(kTestPatienceMs));
        QByteArray output;
        while (!output.contains("ready\n") && child.waitForReadyRead(kTestPatienceMs))
            output += child.readAllStandardOutput();
        EXPECT_TRUE(output.contains("ready\n")) << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), signal);
        EXPECT_TRUE(child.waitForFinished(kTestPatienceMs));
        *exitCode = child.exitCode();
        return child.exitStatus();
    }

    // The next start over the same folders.
    std::vector<QueuedFaultReport> nextStartQueue(const QString& folder)
    {
        FaultReportRig next(folder);
        FaultReportRig::run(next.service->bootstrap(QStringLiteral("interview")));
        return next.queue();
    }
};

} // namespace

TEST_F(RunStateProcess, KilledRunIsReportedOnceAtNextStart)
{
    int exitCode = 0;
    EXPECT_EQ(runChildUntil(root(), SIGKILL, &exitCode), QProcess::CrashExit);
    const auto queue = nextStartQueue(root());
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].payload.eventType, QStringLiteral("abnormal_exit"));
    EXPECT_EQ(queue[0].payload.metadata.value(QStringLiteral("previous_mode")), QStringLiteral("lecture"));
    EXPECT_EQ(queue[0].payload.metadata.value(QStringLiteral("previous_app_version")), QStringLiteral("1.0.0"));
}

TEST_F(RunStateProcess, TerminatedRunEndsCleanly)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const QString folder = root() + QStringLiteral("/signal-%1").arg(signal);
        int exitCode = -1;
        EXPECT_EQ(runChildUntil(folder, signal, &exitCode), QProcess::NormalExit);
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(FaultReportRig(folder).runState().cleanExitAt);
        EXPECT_TRUE(nextStartQueue(folder).empty());
    }
}
