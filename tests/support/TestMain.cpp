#include "TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The QCoreApplication lets tests use QSignalSpy::wait() and QCoro::waitFor().
// Test executables for views provide their own main with a QGuiApplication.
int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
