#include "packages/PackageKitInstaller.h"

#include "TestPatience.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// Without a system bus (as on build machines) an install fails with a message,
// on a later turn, and never succeeds.
TEST(PackageKitInstallerTest, FailsClearlyWhereNoDaemonAnswers)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillorbit-test-bus");
    PackageKitInstaller installer;
    QObject owner;
    PackInstallJob* job = installer.install({QStringLiteral("apertium-es-pt")}, &owner);
    QSignalSpy failed(job, &PackInstallJob::failed);
    QSignalSpy succeeded(job, &PackInstallJob::succeeded);
    EXPECT_EQ(failed.count(), 0);
    ASSERT_TRUE(failed.wait(kTestPatienceMs));
    EXPECT_TRUE(failed.at(0).at(0).toString().startsWith(QStringLiteral("无法安装软件包：")));
    EXPECT_EQ(succeeded.count(), 0);
    EXPECT_TRUE(job->isFinished());
}
