#include "TestEnvironment.h"

#include "app/QuillorbitApp.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The application's own process set-up (Basic style, web engine), then a
// QGuiApplication on the runner's platform (xcb under Xvfb).
int main(int argc, char** argv)
{
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
    prepareApplicationProcess();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
