#include "TestEnvironment.h"

#include "app/QuillorbitApp.h"
#include "overlay/GlyphSettings.h"

#include <QApplication>

#include <gtest/gtest.h>

// The application's own process set-up (Basic style, web engine), then a
// QApplication on the runner's platform (xcb under Xvfb) and the glyph
// settings for its screens.
int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
    prepareApplicationProcess();
    QApplication app(argc, argv);
    applyGlyphSettings();
    return RUN_ALL_TESTS();
}
