#include "TestEnvironment.h"

#include "app/QuillorbitApp.h"

#include <QApplication>

#include <gtest/gtest.h>

// The application's own process set-up (Basic style, web engine), then a
// QApplication on the runner's platform (xcb under Xvfb).
int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
    prepareApplicationProcess();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
