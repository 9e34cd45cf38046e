#include "TestEnvironment.h"

#include <QApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

// The main of test executables that build views: a QApplication, as the
// program is one (the file dialogs are widgets), on the platform the runner
// chose (offscreen, or xcb under Xvfb for window tests), with the Controls
// forced to the Basic style as in the application.
int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
