#include "PrivateDisplay.h"
#include "TestEnvironment.h"

#include "app/QuillorbitApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Window-manager behaviour needs a window manager, which the other window
// tests must not meet: this executable runs its own X server with openbox on
// it. Both end with the test process, also when it crashes.
int main(int argc, char** argv)
{
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    return runTestsOnPrivateDisplay(argc, argv, [] {
        QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
        prepareApplicationProcess();
    });
}
