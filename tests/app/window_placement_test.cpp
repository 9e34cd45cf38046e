#include "AppTestSupport.h"
#include "FileDialogTestSupport.h"
#include "PrivateDisplay.h"
#include "QuickItems.h"
#include "TestEnvironment.h"

#include "app/FileDialogs.h"
#include "app/SceneGraphBackend.h"
#include "mainwindow/SetupWindowController.h"
#include "overlay/GlyphSettings.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QSGRendererInterface>
#include <QScreen>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The program's windows on a small screen at a large display scale: a
// 1366 × 768 screen at 1.8 is 759 × 427 points, lower than the main
// window, the settings window and the preparation sheets ask for. Openbox
// manages the screen, as a desktop would.
class WindowPlacementTest : public AppTest {
protected:
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The window's frame (its title bar and buttons included) lies on the screen.
    bool onScreen(const QWindow* window) const { return available().contains(window->frameGeometry()); }
    static bool centredOn(const QRect& frame, const QRect& reference, const QRect& within)
    {
        // Centred, as far as the screen's edges let it be.
        const QRect wanted(reference.center() - QPoint(frame.width() / 2, frame.height() / 2), frame.size());
        const QPoint kept(std::clamp(wanted.x(), within.left(), std::max(within.left(), within.right() + 1 - frame.width())),
                          std::clamp(wanted.y(), within.top(), std::max(within.top(), within.bottom() + 1 - frame.height())));
        return (frame.topLeft() - kept).manhattanLength() <= 4;
    }
    void signIn()
    {
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        app->viewModel().setIsSignedIn(true);
        settle();
    }
};

TEST_F(WindowPlacementTest, TheScreenIsSmallerThanTheWindows)
{
    ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.8"));
    EXPECT_LT(available().height(), 452 + 28);
}

// Xvfb leaves OpenGL only llvmpipe: at a fractional scale too, the software
// scene graph draws.
TEST_F(WindowPlacementTest, TheWindowsDrawInSoftwareAtAFractionalScaleWithoutAGpu)
{
    ASSERT_NE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    QuillorbitApp& running = makeApp();
    running.launch();
    QQuickWindow* main = running.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    EXPECT_EQ(main->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

// The permission sheet at its tallest (the system audio, the language pack
// and the speech model missing) has room for its summary and little more
// here: it opens on the row that downloads the language pack, and its
// subtitle leaves no character alone on a line.
TEST_F(WindowPlacementTest, ThePermissionSheetOpensOnTheLanguagePacksDownload)
{
    QuillorbitApp& running = makeApp();
    running.viewModel().selectMode(AppMode::drama);
    running.launch();
    QQuickWindow* main = running.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    signIn();
    presentTallestPermissionSheet();
    QQuickItem* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = findItem(main->contentItem(), QStringLiteral("permissionSheet"));
        return sheet && sheet->scale() == 1.0;
    }));
    QQuickItem* scroller = findItem(sheet, QStringLiteral("permissionScroller"));
    ASSERT_TRUE(scroller);
    ASSERT_TRUE(scroller->property("interactive").toBool()) << "the rows fit: this screen no longer shows the fault";
    // Seen whole in the scrolling rows and in the window, once settled.
    const auto shown = [&](const QString& name) {
        QQuickItem* item = findItem(sheet, name);
        if (!item || !item->isVisible())
            return false;
        const QRectF inRows = item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
        const QRectF inWindow = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return inRows.top() >= 0 && inRows.bottom() <= scroller->height() && inWindow.bottom() <= main->height();
    };
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("translationRowActionButton")); }, 5000))
        << "下载语言包 lies below the fold";

    QQuickItem* subtitle = findItem(sheet, QStringLiteral("permissionSubtitle"));
    ASSERT_TRUE(subtitle);
    const QStringList lines = textLines(subtitle);
    EXPECT_EQ(lines.size(), subtitle->property("lineCount").toInt());
    for (const QString& line : lines)
        EXPECT_GE(line.size() * 3, lines.front().size()) << lines.join(" / ").toStdString();
}

// The sign-in form is taller than the window the screen leaves: it
// scrolls, so that a wheel over it brings its button into the window, the
// button takes a real click, and the line under it (the backend's answer)
// shows whole in the window.
TEST_F(WindowPlacementTest, TheSignInFormScrollsToItsButtonAndTheLineUnderIt)
{
    QuillorbitApp& running = makeApp();
    running.launch();
    QQuickWindow* main = running.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    QQuickItem* scroller = findItem(main->contentItem(), QStringLiteral("contentScroller"));
    QQuickItem* button = findItem(main->contentItem(), QStringLiteral("primaryAuthButton"));
    ASSERT_TRUE(scroller && button);
    const auto inWindow = [&](QQuickItem* item) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF shown = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        return item->isVisible() && shown.contains(box) && box.bottom() <= main->height();
    };
    // The window as the screen leaves it.
    EXPECT_TRUE(waitUntil([&] { return main->height() < 452 + 28 && scroller->height() < 452; }))
        << main->height() << " " << scroller->height();
    ASSERT_FALSE(inWindow(button)) << "the form fits: this screen no longer shows the fault";

    const QPoint over = scroller->mapToScene(scroller->boundingRect().center()).toPoint();
    const auto wheelUntil = [&](const std::function<bool()>& reached) {
        return waitUntil([&] {
            if (reached())
                return true;
            QWheelEvent wheel(over, main->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(main, &wheel);
            return false;
        });
    };
    ASSERT_TRUE(wheelUntil([&] { return inWindow(button); })) << "the wheel does not bring 登录并继续 into the window";
    QTest::mouseClick(main, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
    EXPECT_TRUE(running.setupWindow()->isSubmittingAuth()) << "the click did not reach 登录并继续";
    // What the backend answers shows under the button, in the window.
    running.viewModel().setErrorText(QStringLiteral("邮箱或密码不正确，请检查后重试"));
    EXPECT_TRUE(wheelUntil([&] {
        QQuickItem* message = findItem(main->contentItem(), QStringLiteral("authMessageLine"));
        return message && message->isVisible() && inWindow(message);
    })) << "the wheel does not bring the line under the button into the window";
}

TEST_F(WindowPlacementTest, TheMainWindowKeepsItsTitleBarAndButtonsOnTheScreen)
{
    QuillorbitApp& running = makeApp();
    running.launch();
    QQuickWindow* main = running.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    signIn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(main); }, kTestPatienceMs))
        << main->frameGeometry().x() << "," << main->frameGeometry().y() << " " << main->frameGeometry().width() << "x"
        << main->frameGeometry().height();
    EXPECT_GE(main->frameGeometry().top(), available().top());
    // The close button can be reached: it lies on the screen, inside the window.
    QQuickItem* close = findItem(main->contentItem(), QStringLiteral("closeButton"));
    ASSERT_TRUE(close);
    const QRect button(main->mapToGlobal(close->mapToScene(QPointF(0, 0)).toPoint()), close->size().toSize());
    EXPECT_TRUE(available().contains(button));
    // The signed-in screen's start button stays inside the window.
    QQuickItem* start = findItem(main->contentItem(), QStringLiteral("startAssistanceButton"));
    ASSERT_TRUE(start);
    EXPECT_LE(start->mapToScene(QPointF(0, start->height())).y(), main->height());
}

TEST_F(WindowPlacementTest, SettingsOpensCentredOnTheScreenAndItsFolderDialogOverIt)
{
    QuillorbitApp& running = makeApp();
    running.launch();
    QQuickWindow* main = running.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    signIn();
    running.setupWindow()->openSettings();
    QQuickWindow* settings = running.settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings, kTestPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(settings); }, kTestPatienceMs));
    EXPECT_TRUE(centredOn(settings->frameGeometry(), available(), available()))
        << settings->frameGeometry().x() << "," << settings->frameGeometry().y();

    // The history folder's dialog, asked for from the settings window.
    auto host = std::make_shared<FileDialogHost>();
    QtFolderChooser chooser(host);
    QTest::keyClick(settings, Qt::Key_Shift);
    QRect dialogFrame;
    QRect dialogArea;
    whenDialogShows([&](QFileDialog& dialog) {
        // Mapped, and framed by the window manager.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return dialog.windowHandle() && dialog.windowHandle()->isExposed() && dialog.frameGeometry() != dialog.geometry();
        }, kTestPatienceMs));
        dialogFrame = dialog.frameGeometry();
        dialogArea = dialog.geometry();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(chooser.chooseFolder(QStringLiteral("选择保存 Quillorbit 历史记录的位置")), std::nullopt);
    ASSERT_FALSE(dialogFrame.isEmpty());
    EXPECT_TRUE(available().contains(dialogFrame));
    // Its own area centred over the settings window (the frame the window
    // manager adds is not known before it maps the dialog).
    EXPECT_TRUE(centredOn(dialogArea, settings->frameGeometry(), available()))
        << dialogArea.x() << "," << dialogArea.y() << " " << dialogArea.width() << "x" << dialogArea.height() << " over "
        << settings->frameGeometry().x() << "," << settings->frameGeometry().y() << " "
        << settings->frameGeometry().width() << "x" << settings->frameGeometry().height();
}

TEST_F(WindowPlacementTest, APreparationSheetFitsTheScreen)
{
    QuillorbitApp& running = makeApp();
    running.launch();
    QQuickWindow* main = running.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    signIn();
    running.setupWindow()->openPreparationFlow(AppMode::interview, true);
    settle();
    QQuickWindow* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QQuickWindow* shown : main->findChildren<QQuickWindow*>())
            if (shown->isVisible() && shown->isExposed() && findItem(shown->contentItem(), QStringLiteral("submitButton")))
                sheet = shown;
        return sheet != nullptr;
    }, kTestPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(sheet); }, kTestPatienceMs))
        << sheet->frameGeometry().y() << " " << sheet->frameGeometry().height();
    // Its footer's button shows inside it.
    QQuickItem* submit = findItem(sheet->contentItem(), QStringLiteral("submitButton"));
    EXPECT_LE(submit->mapToScene(QPointF(0, submit->height())).y(), sheet->height());
}

} // namespace

int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    return runTestsOnPrivateDisplay(
        argc, argv,
        [] {
            qputenv("QT_SCALE_FACTOR", "1.8");
            QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
            prepareApplicationProcess();
        },
        "1366x768", [] { applyGlyphSettings(); });
}
