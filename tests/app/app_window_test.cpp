/*
 * Runs the whole application over the test fixture and checks its two windows: size and limits,
 * opening and closing, registration with the view model, the start-up log, which libraries an idle
 * window loads, and how the shared styles draw. Most tests begin with launched(), then drive the
 * running application and wait on the event loop, since window changes may arrive some turns
 * later. The tests of quitting run the real main loop and steer it from timers.
 */
#include "AppTestSupport.h"

#include "app/QuillorbitApplicationDelegate.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class AppWindowTest : public AppTest {
protected:
    // Launches and lets the queued configuration and activation run.
    QuillorbitApp& launched()
    {
        QuillorbitApp& running = makeApp();
        running.launch();
        settle();
        return running;
    }
    QStringList traceLines() const
    {
        // A log that cannot be opened gives an empty list, so a count of one fails instead of the
        // read crashing.
        QFile file(paths().logFile(QStringLiteral("startup-bootstrap.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(AppWindowTest, TheStartUpTraceHoldsEachLineOnce)
{
    launched();
    const QStringList lines = traceLines();
    for (const char* message : {"QuillorbitApp.init", "QuillorbitApplicationDelegate.init",
                                "QuillorbitApplicationDelegate.applicationDidFinishLaunching"}) {
        // The filter matches anywhere in a line; the closing bracket ties the name to the start of
        // the message, so a line that merely mentions it later is not counted.
        const QString suffix = QStringLiteral("] ") + QString::fromLatin1(message);
        // Exactly one: a missing line (0) fails just as a repeated one (2) does.
        EXPECT_EQ(lines.filter(suffix).size(), 1) << message << "\n" << lines.join('\n').toStdString();
    }
}

// The content size under the 28-point title bar.
TEST_F(AppWindowTest, TheMainWindowGetsItsContentSizeCentredAndItsLimits)
{
    QuillorbitApp& running = launched();
    QQuickWindow* window = running.mainWindow();
    ASSERT_TRUE(window);
    // The platform may apply the size only after some turns of the event loop, so this waits
    // instead of comparing once. The height is the 452 of content plus the 28 of title bar, 480 in
    // all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(460, 452 + 28); }, kTestPatienceMs)) << window->width() << "x" << window->height();
    const QRect screen = window->screen()->availableGeometry();
    // Both centres are rounded down to whole pixels. On an area 1280 by 1024 at the origin the
    // centre is (639, 511), and a 460 by 480 window placed at (410, 272) has the same one.
    EXPECT_EQ(window->geometry().center(), screen.center()) ;
    EXPECT_EQ(window->minimumSize(), QSize(430, 452 + 28));
    EXPECT_EQ(window->maximumSize(), QSize(1200, 1200));
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->isVisible());
    // The session reaches the main window through its registration.
    EXPECT_NE(running.viewModel().primaryWindow(), nullptr);
}

// The idle sign-in window loads nothing it does not show: the security
// check's web view (the web engine, about 20 MB) waits for its dialog, and
// the hidden dialogs' shadows (whose blur builds its shaders with Qt Shader
// Tools, about 20 MB more) wait until they show. Neither it nor the idle
// signed-in screen loads a control style: their controls are built on the
// templates alone, and a style (about 1 MB) comes with the first view that
// uses one.
TEST_F(AppWindowTest, AnIdleWindowLoadsNoWebEngineShaderCompilerOrControlStyle)
{
    QuillorbitApp& running = launched();
    QQuickWindow* window = running.mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kTestPatienceMs));
    // Waits until the sign-in form is really there; a list of libraries read before its QML had
    // loaded would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(window->contentItem(), QStringLiteral("emailRow")); }, kTestPatienceMs));
    settle();
    // Linux lists here each file mapped into the process, shared libraries included, so a
    // library's name in the text means it is loaded. The list covers the whole process, with
    // whatever was mapped before this test began.
    const auto mapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    };
    const QByteArray signedOut = mapped();
    // An unreadable list comes back empty and would let every absence check below pass.
    ASSERT_FALSE(signedOut.isEmpty());
    EXPECT_FALSE(signedOut.contains("libQt6WebEngineCore"));
    EXPECT_FALSE(signedOut.contains("libQt6ShaderTools"));
    EXPECT_FALSE(signedOut.contains("libqtquickcontrols2basicstyleplugin"));
    EXPECT_FALSE(signedOut.contains("libQt6QuickControls2Impl"));

    // Signing in swaps the screen without a restart; the settings button shows that the new one
    // has been built before the list is read again.
    running.viewModel().setIsSignedIn(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(window->contentItem(), QStringLiteral("settingsButton")); }, kTestPatienceMs));
    settle();
    const QByteArray signedIn = mapped();
    EXPECT_FALSE(signedIn.contains("libqtquickcontrols2basicstyleplugin"));
    EXPECT_FALSE(signedIn.contains("libQt6QuickControls2Impl"));
}

TEST_F(AppWindowTest, SettingsOpenedTwiceIsOneWindowOnTheSameViewModel)
{
    QuillorbitApp& running = launched();
    running.openWindow(QStringLiteral("settings"));
    // Kept to compare after the second opening: the same pointer means the window was reused, not
    // rebuilt.
    QQuickWindow* settings = running.settingsWindow();
    ASSERT_TRUE(settings);
    running.openWindow(QStringLiteral("settings"));
    settle();
    EXPECT_EQ(running.settingsWindow(), settings);
    // The main window and a single settings window.
    EXPECT_EQ(running.windows().size(), 2);
    EXPECT_EQ(settings->size(), QSize(540, 720));
    EXPECT_EQ(settings->title(), QStringLiteral("设置"));
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(AppWindowTest, ClosingSettingsKeepsTheAppAndClosingTheLastWindowQuits)
{
    QuillorbitApp& running = launched();
    running.openWindow(QStringLiteral("settings"));
    settle();
    bool mainStillShownAfterSettingsClosed = false;
    bool closingMain = false;
    // The closing must happen inside the main loop, where the quit on the last window takes
    // effect, so it is queued before exec() starts. The inner timer gives the loop a turn after
    // settings closes, in which a wrong quit could show itself. The captured locals stay valid
    // because exec() returns before they go out of scope.
    QTimer::singleShot(0, [&] {
        running.settingsWindow()->close();
        QTimer::singleShot(0, [&] {
            mainStillShownAfterSettingsClosed = running.mainWindow()->isVisible();
            closingMain = true;
            running.mainWindow()->close();
        });
    });
    // A backstop only: the app quits on its own long before.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Code 2 tells a timeout from an ordinary quit, which returns 0.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(20000);
    const int code = QGuiApplication::exec();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(mainStillShownAfterSettingsClosed);
    // An exit code of 0 alone would also fit an application that quit as soon as settings closed;
    // this flag shows that the loop lived on until the main window's turn.
    EXPECT_TRUE(closingMain);
    // Closing hid the windows; the application keeps them.
    EXPECT_TRUE(running.mainWindow());
}

TEST_F(AppWindowTest, ClosingTheMainWindowWhileSettingsIsOpenKeepsTheApp)
{
    QuillorbitApp& running = launched();
    running.openWindow(QStringLiteral("settings"));
    settle();
    bool settingsClosed = false;
    // The reverse order of the test above: the main window goes first, and settings alone must
    // keep the loop running until the inner timer closes it.
    QTimer::singleShot(0, [&] {
        running.mainWindow()->close();
        QTimer::singleShot(0, [&] {
            settingsClosed = true;
            running.settingsWindow()->close();
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(20000);
    EXPECT_EQ(QGuiApplication::exec(), 0);
    // Stays false if the loop ended before the inner timer ran, even though the exit code would
    // still be 0.
    EXPECT_TRUE(settingsClosed);
}

TEST_F(AppWindowTest, TheRegistrationGoesWithTheMainWindow)
{
    QuillorbitApp& running = launched();
    ASSERT_NE(running.viewModel().primaryWindow(), nullptr);
    // Deleted outright, not just closed: a closed window is only hidden and keeps its
    // registration. The view model must then answer null, since a pointer left behind would dangle
    // at the next minimise or restore.
    delete running.mainWindow();
    EXPECT_EQ(running.viewModel().primaryWindow(), nullptr);
}

// Screenshots land next to the build for a person to look at.
QString screenshotPath(const QString& name)
{
    // The macro has to be a string literal, as the compiler joins it to the folder name.
    const QString folder = QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

TEST_F(AppWindowTest, ScreenshotsOfBothWindowsHaveTheirSizes)
{
    QuillorbitApp& running = launched();
    running.openWindow(QStringLiteral("settings"));
    settle();
    QQuickWindow* main = running.mainWindow();
    QQuickWindow* settings = running.settingsWindow();
    ASSERT_TRUE(main && settings);
    // A window that is not yet exposed may have nothing drawn to grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, kTestPatienceMs));
    const QImage mainShot = main->grabWindow();
    const QImage settingsShot = settings->grabWindow();
    // The grabbed image is measured in device pixels, so it is divided by its ratio: at a ratio of
    // 2, 920 by 960 becomes 460 by 480.
    EXPECT_EQ(mainShot.size() / mainShot.devicePixelRatio(), QSize(460, 452 + 28));
    EXPECT_EQ(settingsShot.size() / settingsShot.devicePixelRatio(), QSize(540, 720));
    // The main window's surface, in the margin beside the sign-in form, is the opaque window-surface colour.
    EXPECT_EQ(mainShot.pixel(mainShot.width() - 6, mainShot.height() / 2), QColor::fromRgbF(0.74f, 0.77f, 0.82f).rgb());
    EXPECT_TRUE(mainShot.save(screenshotPath(QStringLiteral("main-window.png"))));
    EXPECT_TRUE(settingsShot.save(screenshotPath(QStringLiteral("settings-window.png"))));
}

TEST_F(AppWindowTest, ChineseTextRendersInTheSharedStyles)
{
    // Built but not launched: the test needs only the engine, with its QML modules, and makes a
    // window of its own.
    QuillorbitApp& running = makeApp();
    QQmlComponent component(&running.engine());
    component.setData(R"(
import QtQuick
import Quillorbit.Design
Window {
    width: 460; height: 300; visible: true
    MainBackdropView { anchors.fill: parent }
    Column {
        x: 24; y: 24; width: 412; spacing: 16
        GlassPanel {
            width: parent.width
            Text { text: "设置"; font.pixelSize: 20; font.weight: Font.DemiBold; color: AppPalette.ink }
            Row {
                spacing: 10
                PrimaryFillButtonStyle { text: "开始辅助" }
                SoftStrokeButtonStyle { text: "退出应用" }
                MiniSoftStrokeButtonStyle { text: "刷新验证" }
            }
            OutlinedCheckboxToggleStyle { text: "记住密码"; checked: true }
        }
        SolidPanel { width: parent.width; DestructiveFillButtonStyle { text: "清空历史" } }
    }
}
)", QUrl(QStringLiteral("file:///quillorbit-test/styles.qml")));
    // create() hands the object to the caller, hence the unique_ptr. The cast gives null both when
    // the QML fails to build and when its root is not a window; the assertion then prints the
    // component's errors. Declared after the component, the window is destroyed before it, and the
    // engine in the fixture outlives both.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kTestPatienceMs));
    // Checks the application's font against the labels above, joined into one string, and not the
    // picture itself. A label added to the QML needs its characters added here too.
    EXPECT_TRUE(rendersWithRealGlyphs(QStringLiteral("设置开始辅助退出应用刷新验证记住密码清空历史"), QGuiApplication::font()));
    const QImage shot = window->grabWindow();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(screenshotPath(QStringLiteral("design-styles.png"))));
}

} // namespace
