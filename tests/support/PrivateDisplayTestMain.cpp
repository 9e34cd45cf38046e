#include "PrivateDisplay.h"
#include "TestEnvironment.h"

#include "app/QuillorbitApp.h"
#include "overlay/GlyphSettings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Window-manager behaviour needs a window manager, which the other window
// tests must not meet: this executable runs its own X server with openbox on
// it, of the size $QUILLORBIT_TEST_SCREEN gives ("1366x768"; 1920x1080
// without it). Both end with the test process, also when it crashes.
int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    const QByteArray screen = qgetenv("QUILLORBIT_TEST_SCREEN");
    return runTestsOnPrivateDisplay(
        argc, argv,
        [] {
            QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
            prepareApplicationProcess();
        },
        screen.isEmpty() ? std::string("1920x1080") : screen.toStdString(), [] { applyGlyphSettings(); });
}
