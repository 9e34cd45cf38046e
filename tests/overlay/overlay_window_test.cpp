#include "LoopbackServer.h"
#include "QuickItems.h"
#include "ViewModelTest.h"

#include "app/QuillorbitApp.h"
#include "overlay/FloatingOverlayController.h"
#include "overlay/OverlayLayout.h"
#include "viewmodel/AppViewModel.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Status = LocalTranslationAvailabilityStatus;
using namespace std::chrono_literals;

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kTestPatienceMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What the X server says about a window, as xprop and xwininfo print it.
QString xprop(WId window, const char* property)
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(property)});
}

bool isViewable(WId window)
{
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)})
        .contains(QStringLiteral("Map State: IsViewable"));
}

// The application with the real overlay controller, on a private X server
// run by openbox (PrivateDisplayTestMain.cpp, which starts the tests once
// openbox serves events); fakes behind the view model.
class OverlayWindowTest : public ViewModelTest {
protected:
    ~OverlayWindowTest() override { app.reset(); }

    // Whether the window manager makes `window` the active one (a key reaches
    // it only then); says which window it made active instead.
    ::testing::AssertionResult becomesActive(QWindow* window)
    {
        if (waitUntil([window] { return QGuiApplication::focusWindow() == window; }))
            return ::testing::AssertionSuccess();
        QWindow* focused = QGuiApplication::focusWindow();
        return ::testing::AssertionFailure() << (focused ? focused->objectName().toStdString() : "no window");
    }

    AppViewModel& launch(AppMode mode)
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = QStringLiteral("me@example.com");
        storePreferences(preferences);
        app = std::make_unique<QuillorbitApp>(paths(), scheduler, [this] {
            start([this](Services& services) {
                auto real = std::make_unique<FloatingOverlayController>(*scheduler);
                controller = real.get();
                services.overlayController = std::move(real);
            });
            return QuillorbitApp::ViewModelBuild{std::move(vm), windows, controller};
        });
        app->launch();
        EXPECT_TRUE(waitUntil([this] { return app->mainWindow() && app->mainWindow()->isExposed(); }));
        return app->viewModel();
    }
    QQuickWindow* shown()
    {
        controller->show();
        QQuickWindow* panel = controller->panel();
        EXPECT_TRUE(panel);
        if (panel) {
            EXPECT_TRUE(waitUntil([&] { return panel->isExposed() && isViewable(panel->winId()); }));
        }
        return panel;
    }
    void hidden(QQuickWindow* panel)
    {
        controller->hide();
        EXPECT_TRUE(waitUntil([&] { return !isViewable(panel->winId()); }));
    }
    static QRect laidOut(AppMode mode, QWindow* panel)
    {
        return overlayLayout(mode, QRectF(panel->screen()->availableGeometry())).frame.toRect();
    }
    // The states the window manager has applied to the panel.
    static bool hasState(QWindow* panel, const char* state)
    {
        return xprop(panel->winId(), "_NET_WM_STATE").contains(QString::fromLatin1(state));
    }
    static bool keptAbove(QWindow* panel) { return hasState(panel, "_NET_WM_STATE_ABOVE"); }
    static bool onEveryDesktopOutsideTaskbarAndPager(QWindow* panel)
    {
        return hasState(panel, "_NET_WM_STATE_SKIP_TASKBAR") && hasState(panel, "_NET_WM_STATE_SKIP_PAGER")
            && xprop(panel->winId(), "_NET_WM_DESKTOP").contains(QStringLiteral("= 4294967295"));
    }

    // A drama (or other) session under way, its panel shown.
    void startSession(AppViewModel& model)
    {
        settleRefreshes(grantedAudit(), Status::installed);
        model.setIsSignedIn(true);
        model.startSession();
        speech->audits.back().resolve(grantedAudit());
        ASSERT_FALSE(checker->checks.empty());
        checker->checks.back().resolve(Status::installed);
        ASSERT_FALSE(speech->starts.empty());
        speech->starts.back()->succeed();
        ASSERT_TRUE(model.isSessionRunning());
        ASSERT_TRUE(controller->panel());
        ASSERT_TRUE(waitUntil([&] { return isViewable(controller->panel()->winId()); }));
    }
    // One of the panel's own windows (alerts, popovers), once shown.
    static QQuickWindow* window(const QString& name)
    {
        for (QWindow* candidate : QGuiApplication::allWindows())
            if (candidate->objectName() == name)
                return qobject_cast<QQuickWindow*>(candidate);
        return nullptr;
    }
    QQuickWindow* shownAlert(const char* name)
    {
        QQuickWindow* alert = window(QString::fromLatin1(name));
        EXPECT_TRUE(alert) << name;
        if (alert) {
            EXPECT_TRUE(waitUntil([&] { return alert->isExposed() && isViewable(alert->winId()); })) << name;
        }
        return alert;
    }
    static QQuickItem* item(QQuickWindow* window, const char* name)
    {
        return findItem(window->contentItem(), QString::fromLatin1(name));
    }
    static void click(QQuickWindow* window, const char* name)
    {
        QQuickItem* target = item(window, name);
        ASSERT_TRUE(target) << name;
        ASSERT_TRUE(target->isVisible()) << name;
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    // Where the X server has the window (Qt may not know where the window
    // manager put it).
    static QRect serverFrame(QWindow* window)
    {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
        const auto field = [&](const char* label) {
            const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QString::fromLatin1(label))).match(info);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
    }
    // A click of the X server's pointer (xdotool) at the item's centre, where
    // the server has the window: it reaches the window as a user's does.
    static void serverClick(QQuickWindow* window, const char* name)
    {
        QQuickItem* target = item(window, name);
        ASSERT_TRUE(target) << name;
        const QPoint centre = serverFrame(window).topLeft() + target->mapToScene(target->boundingRect().center()).toPoint();
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
                                        QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    static void xdotool(const QStringList& arguments) { run(QStringLiteral("xdotool"), arguments); }
    // The window the X server sends the keys to.
    static QString focusedServerWindow() { return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed(); }
    // The user's own program, given the keys by the window manager as a
    // click would.
    struct Player {
        Player()
        {
            process.start(QStringLiteral("xmessage"),
                          {QStringLiteral("-geometry"), QStringLiteral("400x200+40+40"), QStringLiteral("player")});
            if (process.waitForStarted(kTestPatienceMs))
                xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"), QStringLiteral("xmessage"),
                         QStringLiteral("windowactivate"), QStringLiteral("--sync")});
        }
        ~Player()
        {
            process.kill();
            process.waitForFinished(kTestPatienceMs);
        }
        QProcess process;
    };
    bool hasTheKeys(const Player& player)
    {
        return player.process.state() == QProcess::Running
            && waitUntil([] { return QGuiApplication::focusWindow() == nullptr; });
    }
    static QString text(QQuickWindow* window, const char* name)
    {
        QQuickItem* found = item(window, name);
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }

    std::unique_ptr<QuillorbitApp> app;
    FloatingOverlayController* controller = nullptr;
};

TEST_F(OverlayWindowTest, FirstShowMapsAFramelessToolPanelOnEveryDesktopKeptAboveWithoutTakingFocus)
{
    launch(AppMode::drama);
    QWindow* main = app->mainWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main; }));
    EXPECT_EQ(controller->panel(), nullptr);

    QQuickWindow* panel = shown();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->flags().testFlags(Qt::Tool | Qt::FramelessWindowHint));
    EXPECT_EQ(panel->format().alphaBufferSize(), 8);
    EXPECT_TRUE(waitUntil([&] { return keptAbove(panel) && onEveryDesktopOutsideTaskbarAndPager(panel); }))
        << xprop(panel->winId(), "_NET_WM_STATE").toStdString() << xprop(panel->winId(), "_NET_WM_DESKTOP").toStdString();
    EXPECT_TRUE(xprop(panel->winId(), "_NET_WM_WINDOW_TYPE").contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")));
    EXPECT_TRUE(xprop(panel->winId(), "_NET_WM_USER_TIME").contains(QStringLiteral("= 0")));
    EXPECT_TRUE(waitUntil([&] { return panel->geometry() == laidOut(AppMode::drama, panel); }))
        << panel->geometry().x() << "," << panel->geometry().y() << " " << panel->width() << "x" << panel->height();
    EXPECT_EQ(panel->minimumSize(), QSize(760, 120));
    EXPECT_DOUBLE_EQ(panel->opacity(), 1.0);
    // The user's window keeps the focus.
    EXPECT_EQ(QGuiApplication::focusWindow(), main);
    // No compositing manager runs here: the views draw their surfaces opaque.
    EXPECT_EQ(panel->property("translucentSurfaces"), QVariant(false));
}

TEST_F(OverlayWindowTest, PinTogglesWhileShownWithoutRemapping)
{
    AppViewModel& model = launch(AppMode::drama);
    QQuickWindow* panel = shown();
    ASSERT_TRUE(panel);
    const WId id = panel->winId();
    ASSERT_TRUE(waitUntil([&] { return keptAbove(panel); }));

    model.toggleOverlayPinned();
    EXPECT_TRUE(waitUntil([&] { return !keptAbove(panel); })) << xprop(id, "_NET_WM_STATE").toStdString();
    model.toggleOverlayPinned();
    EXPECT_TRUE(waitUntil([&] { return keptAbove(panel); }));
    EXPECT_EQ(panel->winId(), id);
    EXPECT_TRUE(isViewable(id));
    EXPECT_TRUE(onEveryDesktopOutsideTaskbarAndPager(panel));
}

TEST_F(OverlayWindowTest, HideAndShowKeepOneWindowAndResetItsFrame)
{
    AppViewModel& model = launch(AppMode::lecture);
    QQuickWindow* panel = shown();
    ASSERT_TRUE(panel);
    const WId id = panel->winId();
    const QRect lecture = laidOut(AppMode::lecture, panel);
    ASSERT_TRUE(waitUntil([&] { return panel->geometry() == lecture; }));
    // The large panel may grow but not shrink below its laid-out size.
    EXPECT_EQ(panel->minimumSize(), lecture.size());
    QObject* view = panel->findChild<QObject*>(QStringLiteral("floatingOverlayView"));
    ASSERT_TRUE(view);

    // The user drags it away; the mode changes while it is up: the frame stays.
    panel->setPosition(40, 30);
    ASSERT_TRUE(waitUntil([&] { return panel->position() == QPoint(40, 30); }));
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->position(), QPoint(40, 30));

    hidden(panel);
    EXPECT_EQ(shown(), panel);
    EXPECT_EQ(panel->winId(), id);
    EXPECT_EQ(panel->findChild<QObject*>(QStringLiteral("floatingOverlayView")), view);
    EXPECT_TRUE(waitUntil([&] { return panel->geometry() == laidOut(AppMode::drama, panel); }));
    EXPECT_EQ(panel->minimumSize(), QSize(760, 120));
    // The window manager forgot the hints when the panel was withdrawn; the show gave them again.
    EXPECT_TRUE(waitUntil([&] { return keptAbove(panel) && onEveryDesktopOutsideTaskbarAndPager(panel); }))
        << xprop(id, "_NET_WM_STATE").toStdString();

    // Shown again at once, before the window manager has let go of it.
    controller->hide();
    controller->show();
    EXPECT_TRUE(waitUntil([&] { return isViewable(id) && keptAbove(panel) && onEveryDesktopOutsideTaskbarAndPager(panel); }))
        << xprop(id, "_NET_WM_STATE").toStdString();
}

TEST_F(OverlayWindowTest, PinChangedWhileHiddenAppliesAtTheNextShow)
{
    AppViewModel& model = launch(AppMode::drama);
    QQuickWindow* panel = shown();
    ASSERT_TRUE(panel);
    hidden(panel);

    model.toggleOverlayPinned();
    shown();
    EXPECT_TRUE(waitUntil([&] { return onEveryDesktopOutsideTaskbarAndPager(panel); }));
    EXPECT_FALSE(keptAbove(panel)) << xprop(panel->winId(), "_NET_WM_STATE").toStdString();

    hidden(panel);
    model.toggleOverlayPinned();
    shown();
    EXPECT_TRUE(waitUntil([&] { return keptAbove(panel); })) << xprop(panel->winId(), "_NET_WM_STATE").toStdString();
}

TEST_F(OverlayWindowTest, MinimisingTheMainWindowAfterAStartLeavesThePanelMapped)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    QQuickWindow* panel = controller->panel();

    QWindow* main = app->mainWindow();
    scheduler->advance(800ms);
    EXPECT_TRUE(waitUntil([&] { return xprop(main->winId(), "WM_STATE").contains(QStringLiteral("Iconic")); }))
        << xprop(main->winId(), "WM_STATE").toStdString();
    EXPECT_TRUE(isViewable(panel->winId()));
    EXPECT_TRUE(xprop(panel->winId(), "WM_STATE").contains(QStringLiteral("Normal")));

    // Stopping hides the panel and brings the main window back.
    model.stopSession();
    EXPECT_TRUE(waitUntil([&] { return !isViewable(panel->winId()) && isViewable(main->winId()); }));
}

// A microphone chosen in a lecture while none is there: the permission sheet
// brings the minimised main window back above the pinned panel, where the
// user can reach it, and lets it go back to its own level once the sheet closes.
TEST_F(OverlayWindowTest, APermissionSheetDuringASessionShowsAboveThePinnedPanel)
{
    AppViewModel& model = launch(AppMode::lecture);
    startSession(model);
    QQuickWindow* panel = controller->panel();
    QWindow* main = app->mainWindow();
    ASSERT_TRUE(model.isOverlayPinned());
    ASSERT_TRUE(waitUntil([&] { return keptAbove(panel); }));
    scheduler->advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return xprop(main->winId(), "WM_STATE").contains(QStringLiteral("Iconic")); }));

    model.selectLectureAudioInputSource(AudioInputSource::microphone);
    speech->audits.back().resolve(auditWithout(PermissionKind::microphone));
    ASSERT_TRUE(model.showsPermissionSheet());
    // Bottom to top, as the window manager stacks them.
    const auto stacking = [] {
        return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    };
    const auto place = [&](QWindow* window) {
        return stacking().indexOf(QStringLiteral("0x%1").arg(window->winId(), 0, 16));
    };
    EXPECT_TRUE(waitUntil([&] {
        return isViewable(main->winId()) && place(panel) >= 0 && place(main) > place(panel);
    })) << stacking().toStdString() << " main 0x" << QString::number(main->winId(), 16).toStdString()
        << " panel 0x" << QString::number(panel->winId(), 16).toStdString();
    EXPECT_TRUE(keptAbove(panel));

    model.setShowsPermissionSheet(false);
    EXPECT_TRUE(waitUntil([&] { return !keptAbove(main); })) << xprop(main->winId(), "_NET_WM_STATE").toStdString();
    EXPECT_TRUE(keptAbove(panel));
}

TEST_F(OverlayWindowTest, TheEndOfSessionDialogCancelsByButtonAndEscapeAndEndsWithoutSaving)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    model.setHistory({ConversationTurn::make(QStringLiteral("Hello there."), QString(), QStringLiteral("你好。"))});
    QQuickWindow* panel = controller->panel();

    // "结束" on the bar, hovered into view.
    QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));
    click(panel, "endButton");
    QQuickWindow* dialog = shownAlert("sessionEndDialog");
    ASSERT_TRUE(dialog);
    QSignalSpy shownChanges(dialog, &QWindow::visibleChanged);
    EXPECT_EQ(dialog->title(), QStringLiteral("结束本次辅助？"));
    EXPECT_TRUE(isWrappingOf(text(dialog, "alertMessage"),
                             QStringLiteral("如果已经设置保存位置，历史会导出到那个文件夹；如果还没设置，保存时会先让你选位置。")))
        << text(dialog, "alertMessage").toStdString();
    EXPECT_EQ(text(dialog, "alertButton0"), QStringLiteral("保存历史后结束"));
    EXPECT_EQ(text(dialog, "alertButton1"), QStringLiteral("不保存直接结束"));
    EXPECT_EQ(dialog->transientParent(), panel);
    // Over the low bar, yet whole on its screen.
    EXPECT_TRUE(waitUntil([&] { return panel->screen()->geometry().contains(dialog->geometry()); }))
        << dialog->y() << "+" << dialog->height();
    // Its whole content shows: the message wraps once the dialog is laid
    // out, and the window manager lets the window grow to it.
    QQuickItem* lastButton = item(dialog, "alertButton2");
    ASSERT_TRUE(lastButton);
    EXPECT_TRUE(waitUntil([&] {
        return lastButton->mapToScene(QPointF(0, lastButton->height())).y() + 24 <= dialog->height();
    })) << lastButton->mapToScene(QPointF(0, lastButton->height())).y() << " in " << dialog->height();
    // It stays up: neither Qt nor the window manager takes it away again.
    // The window manager makes it active once it has placed it; a turn of
    // the event loop then delivers whatever Qt had queued for it.
    ASSERT_TRUE(becomesActive(dialog));
    ASSERT_TRUE(roundTrip());
    EXPECT_TRUE(shownChanges.isEmpty());
    EXPECT_TRUE(isViewable(dialog->winId()));
    click(dialog, "alertButton2"); // 取消
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    EXPECT_TRUE(waitUntil([&] { return !isViewable(dialog->winId()); }));
    scheduler->runDue();
    EXPECT_TRUE(model.isSessionRunning());

    model.requestStopSession();
    ASSERT_TRUE(shownAlert("sessionEndDialog"));
    // A key reaches the dialog once the window manager has made it active,
    // as the user's does: under load that can come after it is shown.
    ASSERT_TRUE(becomesActive(dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    scheduler->runDue();
    EXPECT_TRUE(model.isSessionRunning());

    model.requestStopSession();
    ASSERT_TRUE(shownAlert("sessionEndDialog"));
    click(dialog, "alertButton1"); // 不保存直接结束
    // The dialog closes first; the session ends on a later turn.
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    EXPECT_TRUE(model.isSessionRunning());
    scheduler->runDue();
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_TRUE(waitUntil([&] { return !isViewable(panel->winId()) && !isViewable(dialog->winId()); }));
}

// "结束" clicked by the user's pointer: the dialog takes the keys (Escape
// typed on the keyboard cancels it) and stands clear of the screen's bottom
// edge, though the bar under it is low.
TEST_F(OverlayWindowTest, TheEndOfSessionDialogTakesTheKeysAndStandsClearOfTheScreensEdge)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    model.setHistory({ConversationTurn::make(QStringLiteral("Hello there."), QString(), QStringLiteral("你好。"))});
    QQuickWindow* panel = controller->panel();
    // As in a session: the main window is down and the user's player has the focus.
    scheduler->advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return xprop(app->mainWindow()->winId(), "WM_STATE").contains(QStringLiteral("Iconic")); }));
    QProcess player;
    player.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("400x200+40+40"), QStringLiteral("player")});
    ASSERT_TRUE(player.waitForStarted(kTestPatienceMs));
    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"),
                                    QStringLiteral("xmessage"), QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    const QRect bar = serverFrame(panel);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(bar.center().x()),
                                    QString::number(bar.center().y())});
    ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));
    serverClick(panel, "endButton");
    QQuickWindow* dialog = shownAlert("sessionEndDialog");
    ASSERT_TRUE(dialog);

    const QRect area = panel->screen()->availableGeometry();
    QRect frame;
    EXPECT_TRUE(waitUntil([&] {
        frame = serverFrame(dialog);
        return frame.height() > 100 && area.contains(frame);
    })) << frame.y() << "+" << frame.height();
    EXPECT_GE(area.bottom() - frame.bottom(), 24) << frame.y() << "+" << frame.height();
    EXPECT_NEAR(frame.center().x(), bar.center().x(), 1);

    ASSERT_TRUE(becomesActive(dialog));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return !model.showsHistorySaveConfirmation(); }));
    EXPECT_TRUE(waitUntil([&] { return !isViewable(dialog->winId()); }));
    scheduler->runDue();
    EXPECT_TRUE(model.isSessionRunning());
    player.kill();
    player.waitForFinished(kTestPatienceMs);
}

// The user's player has the keys, then a click on the bar's "结束" gives them
// to the program. However the dialog closes, the keys come back to the panel
// it came from: Ctrl+Q typed right after reaches the program.
TEST_F(OverlayWindowTest, TheKeysComeBackToThePanelOnceTheEndDialogCloses)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    model.setHistory({ConversationTurn::make(QStringLiteral("Hello there."), QString(), QStringLiteral("你好。"))});
    QQuickWindow* panel = controller->panel();
    // The quit command is counted; the test goes on.
    QObject::disconnect(&app->engine(), &QQmlEngine::quit, QCoreApplication::instance(), nullptr);
    QSignalSpy quits(&app->engine(), &QQmlEngine::quit);
    scheduler->advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return xprop(app->mainWindow()->winId(), "WM_STATE").contains(QStringLiteral("Iconic")); }));
    Player player;
    ASSERT_TRUE(hasTheKeys(player));

    struct Way {
        const char* name;
        std::function<void(QQuickWindow*)> close;
    };
    const Way ways[] = {
        {"取消 clicked", [](QQuickWindow* dialog) { serverClick(dialog, "alertButton2"); }},
        {"Escape typed", [](QQuickWindow*) { xdotool({QStringLiteral("key"), QStringLiteral("Escape")}); }},
        // 保存历史后结束, the default: no folder is chosen, the failed save's
        // alert follows, and once it is acknowledged the dialog asks again.
        {"Return typed, the failed save acknowledged, Escape typed",
         [this](QQuickWindow* dialog) {
             xdotool({QStringLiteral("key"), QStringLiteral("Return")});
             ASSERT_TRUE(waitUntil([&] { return !isViewable(dialog->winId()); }));
             scheduler->runDue();
             QQuickWindow* failure = shownAlert("saveFailureAlert");
             ASSERT_TRUE(failure);
             ASSERT_TRUE(becomesActive(failure));
             xdotool({QStringLiteral("key"), QStringLiteral("Return")}); // 知道了
             ASSERT_TRUE(shownAlert("sessionEndDialog"));
             ASSERT_TRUE(becomesActive(dialog));
             xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
         }},
    };
    int expectedQuits = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const QRect bar = serverFrame(panel);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(bar.center().x()),
                 QString::number(bar.center().y())});
        ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));
        serverClick(panel, "endButton");
        QQuickWindow* dialog = shownAlert("sessionEndDialog");
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(becomesActive(dialog));
        // Grown to its content, where Qt placed it, and still there once it
        // has drawn again: a click lands on the button it aims at.
        const auto settled = [&] {
            const QRect frame = dialog->geometry();
            if (dialog->height() != dialog->property("fittedHeight").toInt() || serverFrame(dialog) != frame)
                return false;
            QSignalSpy swapped(dialog, &QQuickWindow::frameSwapped);
            dialog->update();
            return waitUntil([&] { return !swapped.isEmpty(); }) && dialog->geometry() == frame && serverFrame(dialog) == frame;
        };
        ASSERT_TRUE(waitUntil(settled));
        QSignalSpy answers(dialog, SIGNAL(triggered(int, int)));
        way.close(dialog);
        EXPECT_TRUE(waitUntil([&] { return !model.showsHistorySaveConfirmation() && !isViewable(dialog->winId()); }));
        scheduler->runDue();
        ASSERT_TRUE(model.isSessionRunning()) << "answered " << (answers.isEmpty() ? -1 : answers.front().front().toInt());

        EXPECT_TRUE(becomesActive(panel));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        EXPECT_TRUE(waitUntil([&] { return quits.size() == expectedQuits + 1; })) << quits.size();
        expectedQuits = int(quits.size());
    }
}

// An alert raised while the user's player has the keys shows without taking
// them, and leaves them there once it has gone.
TEST_F(OverlayWindowTest, AnAlertRaisedWhileAnotherProgramHasTheKeysLeavesThemThere)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    QQuickWindow* panel = controller->panel();
    scheduler->advance(800ms);
    ASSERT_TRUE(waitUntil([&] { return xprop(app->mainWindow()->winId(), "WM_STATE").contains(QStringLiteral("Iconic")); }));
    Player player;
    ASSERT_TRUE(hasTheKeys(player));
    const QString playersWindow = focusedServerWindow();

    // The window manager answers the pin after whatever the program asked of it before.
    const auto windowManagerCaughtUp = [&] {
        const bool pinned = keptAbove(panel);
        model.toggleOverlayPinned();
        return waitUntil([&] { return keptAbove(panel) != pinned; });
    };
    model.setOverlayAlertMessage(QStringLiteral("检测到麦克风可能正被其他应用占用，请先结束微信、Teams 或其他通话应用后再继续。"));
    QQuickWindow* alert = shownAlert("audioInputAlert");
    ASSERT_TRUE(alert);
    ASSERT_TRUE(windowManagerCaughtUp());
    EXPECT_EQ(focusedServerWindow(), playersWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);

    click(alert, "alertButton0"); // 知道了, from the program's own side
    EXPECT_TRUE(waitUntil([&] { return !isViewable(alert->winId()); }));
    ASSERT_TRUE(windowManagerCaughtUp());
    EXPECT_EQ(focusedServerWindow(), playersWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
}

// "结束" pressed again while the end still recognises what was heard: the
// dialog opens with what is left unrecognised above its question. Declined,
// and ended again once everything was recognised, it asks without it.
TEST_F(OverlayWindowTest, TheEndDialogSaysWhatWasLeftUnrecognised)
{
    AppViewModel& model = launch(AppMode::drama);
    speech->finishesHeard = true;
    startSession(model);
    model.setHistory({ConversationTurn::make(QStringLiteral("Hello there."), QString(), QStringLiteral("你好。"))});
    QQuickWindow* panel = controller->panel();
    const QString question = QStringLiteral("如果已经设置保存位置，历史会导出到那个文件夹；如果还没设置，保存时会先让你选位置。");

    QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));
    speech->undecodedSeconds = 12.3;
    click(panel, "endButton");
    ASSERT_TRUE(model.isFinishingHeardSpeech());
    EXPECT_FALSE(model.showsHistorySaveConfirmation());
    click(panel, "endButton");
    QQuickWindow* dialog = shownAlert("sessionEndDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("结束本次辅助？"));
    EXPECT_TRUE(isWrappingOf(text(dialog, "alertMessage"), QStringLiteral("最后约 12 秒未能识别\n\n") + question))
        << text(dialog, "alertMessage").toStdString();

    click(dialog, "alertButton2"); // 取消
    EXPECT_TRUE(waitUntil([&] { return !isViewable(dialog->winId()); }));
    scheduler->runDue();
    ASSERT_TRUE(model.isSessionRunning());
    // Listening again: capture restarts.
    ASSERT_FALSE(speech->starts.empty());
    speech->starts.back()->succeed();
    scheduler->runDue();

    // Everything heard is recognised before the end asks.
    speech->undecodedSeconds = 3;
    click(panel, "endButton");
    ASSERT_TRUE(model.isFinishingHeardSpeech());
    speech->completeFinish();
    scheduler->runDue();
    ASSERT_TRUE(shownAlert("sessionEndDialog"));
    EXPECT_TRUE(isWrappingOf(text(dialog, "alertMessage"), question)) << text(dialog, "alertMessage").toStdString();
}

TEST_F(OverlayWindowTest, AFailedSaveIsShownInTheOverlayAndTheSessionGoesOn)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    model.setHistory({ConversationTurn::make(QStringLiteral("Hello there."), QString(), QStringLiteral("你好。"))});
    model.requestStopSession();
    QQuickWindow* dialog = shownAlert("sessionEndDialog");
    ASSERT_TRUE(dialog);
    click(dialog, "alertButton0"); // 保存历史后结束; the folder chooser chooses nothing
    scheduler->runDue();
    EXPECT_TRUE(model.isSessionRunning());

    QQuickWindow* failure = shownAlert("saveFailureAlert");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->title(), model.errorText().value_or(QString()));
    EXPECT_TRUE(failure->title().startsWith(QStringLiteral("保存历史失败："))) << failure->title().toStdString();
    EXPECT_EQ(text(failure, "alertMessage"), QStringLiteral("请重新选择保存位置后再试"));
    click(failure, "alertButton0"); // 知道了
    EXPECT_TRUE(waitUntil([&] { return !isViewable(failure->winId()); }));
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_TRUE(isViewable(controller->panel()->winId()));
}

TEST_F(OverlayWindowTest, AnEmptyAudioAlertStillShowsAndItsButtonClearsIt)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    model.setOverlayAlertMessage(QString());
    QQuickWindow* alert = shownAlert("audioInputAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("音频输入异常"));
    EXPECT_EQ(text(alert, "alertMessage"), QString());
    click(alert, "alertButton0"); // 知道了
    EXPECT_FALSE(model.overlayAlertMessage().has_value());
    EXPECT_TRUE(waitUntil([&] { return !isViewable(alert->winId()); }));

    const QString busy = QStringLiteral("检测到麦克风可能正被其他应用占用，请先结束微信、Teams 或其他通话应用后再继续。");
    model.setOverlayAlertMessage(busy);
    ASSERT_TRUE(shownAlert("audioInputAlert"));
    EXPECT_TRUE(isWrappingOf(text(alert, "alertMessage"), busy)) << text(alert, "alertMessage").toStdString();
}

TEST_F(OverlayWindowTest, TheDramaBarShowsTheNewestSentencesAndItsControlsAct)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    QQuickWindow* panel = controller->panel();
    ASSERT_TRUE(waitUntil([&] { return text(panel, "subtitleUpper") == QStringLiteral("等待音频输入"); }));
    EXPECT_EQ(text(panel, "subtitleLower"), QStringLiteral("开始播放后会自动识别并翻译"));
    EXPECT_EQ(item(panel, "dramaControls")->isVisible(), false);

    // The newest sentence of each text; a decimal point ends none.
    model.setHistory({ConversationTurn::make(QStringLiteral("Who pays? It costs 3.5 million"), QString(),
                                             QStringLiteral("谁来付？要花 3.5 百万"))});
    EXPECT_TRUE(waitUntil([&] { return text(panel, "subtitleUpper") == QStringLiteral("It costs 3.5 million"); }))
        << text(panel, "subtitleUpper").toStdString();
    EXPECT_EQ(text(panel, "subtitleLower"), QStringLiteral("要花 3.5 百万"));

    // Paused: the controls stay up without the pointer.
    model.toggleSessionPause();
    ASSERT_TRUE(model.isSessionPaused());
    ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));
    EXPECT_EQ(text(panel, "primaryActionButton"), QStringLiteral("继续"));
    // The bar's row side by side, 8 apart: each language pill is as wide as
    // its label width and takes that room in the row, whatever its text.
    model.setSupportedTargetLanguages({SupportedTranslationLanguage::simplifiedChinese(), SupportedTranslationLanguage::spanish()});
    model.selectDramaTargetLanguage(SupportedTranslationLanguage::spanish());
    ASSERT_TRUE(waitUntil([&] { return text(panel, "targetLanguageButton") == SupportedTranslationLanguage::spanish().displayName(); }));
    const auto drawnRect = [&](const char* name) {
        QQuickItem* control = item(panel, name);
        QQuickItem* pill = control ? control->findChild<QQuickItem*>(QStringLiteral("pill")) : nullptr;
        QQuickItem* shown = pill ? pill : control;
        return shown ? shown->mapRectToScene(shown->boundingRect()) : QRectF();
    };
    EXPECT_DOUBLE_EQ(drawnRect("sourceLanguageButton").width(), 94);
    EXPECT_DOUBLE_EQ(drawnRect("targetLanguageButton").width(), 108);
    const char* row[] = {"sourceLanguageButton", "directionMarker", "targetLanguageButton", "primaryActionButton", "endButton"};
    for (size_t i = 1; i < std::size(row); ++i)
        EXPECT_NEAR(drawnRect(row[i]).left() - drawnRect(row[i - 1]).right(), 8, 0.5) << row[i - 1] << " | " << row[i];

    // "+" raises the scale where the bar has room for larger lines; where
    // it has none, "+" is off and a click changes nothing.
    const double scale = model.currentDramaSubtitleScale();
    const bool larger = item(panel, "largerButton")->isEnabled();
    click(panel, "largerButton");
    if (larger)
        EXPECT_GT(model.currentDramaSubtitleScale(), scale);
    else
        EXPECT_EQ(model.currentDramaSubtitleScale(), scale);
    const auto style = model.currentDramaSubtitleColorStyle();
    click(panel, "colourButton");
    EXPECT_NE(model.currentDramaSubtitleColorStyle(), style);
    click(panel, "pinButton");
    EXPECT_FALSE(model.isOverlayPinned());
    EXPECT_TRUE(waitUntil([&] { return !keptAbove(panel); }));
    click(panel, "primaryActionButton");
    EXPECT_FALSE(model.isSessionPaused());
}

TEST_F(OverlayWindowTest, ADramaLanguageChosenByClickArrivesOnceAfterItsListHasClosed)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    model.setSupportedSourceLanguages({SupportedTranslationLanguage::english(), SupportedTranslationLanguage::french()});
    model.setSupportedTargetLanguages({SupportedTranslationLanguage::simplifiedChinese(), SupportedTranslationLanguage::spanish()});
    QQuickWindow* panel = controller->panel();
    QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));

    // The source list opens; the target button closes it and opens its own.
    click(panel, "sourceLanguageButton");
    QQuickWindow* sourceList = window(QStringLiteral("sourceLanguageButtonPopover"));
    ASSERT_TRUE(sourceList);
    ASSERT_TRUE(waitUntil([&] { return sourceList->isExposed(); }));
    click(panel, "targetLanguageButton");
    QQuickWindow* targetList = window(QStringLiteral("targetLanguageButtonPopover"));
    ASSERT_TRUE(targetList);
    EXPECT_TRUE(waitUntil([&] { return !sourceList->isVisible() && targetList->isExposed(); }));
    ASSERT_TRUE(waitUntil([&] { return targetList->property("revealed").toDouble() == 1.0; }));

    // The pointer leaves the bar: the open list keeps the controls up.
    QTest::mouseMove(panel, QPoint(-50, -50));
    QQuickItem* view = item(panel, "dramaSubtitleOverlayView");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->property("shouldShowControls").toBool());
    QObject* controller = qvariant_cast<QObject*>(view->property("controller"));
    ASSERT_TRUE(controller);

    // The list has been told to close by the time the choice arrives, and
    // the choice arrives once.
    std::optional<bool> openWhenChosen;
    QStringList targetsSet;
    QObject::connect(&model, &AppViewModel::languageSelectionChanged, view, [&] {
        if (!openWhenChosen)
            openWhenChosen = controller->property("showsTargetLanguagePicker").toBool() || targetList->property("open").toBool();
        const QString target = model.currentTargetLanguage().translationIdentifier();
        if (targetsSet.isEmpty() || targetsSet.back() != target)
            targetsSet << target;
    });
    QSignalSpy targetChoices(targetList, SIGNAL(languageChosen(SupportedTranslationLanguage)));
    ASSERT_TRUE(targetChoices.isValid());
    QQuickItem* spanish = item(targetList, "targetRow_es");
    ASSERT_TRUE(spanish);
    QTest::mouseClick(targetList, Qt::LeftButton, {}, spanish->mapToScene(spanish->boundingRect().center()).toPoint());
    EXPECT_FALSE(controller->property("showsTargetLanguagePicker").toBool());
    EXPECT_TRUE(waitUntil([&] { return model.currentTargetLanguage().translationIdentifier() == QStringLiteral("es"); }));
    EXPECT_EQ(openWhenChosen, std::optional<bool>(false));
    EXPECT_TRUE(waitUntil([&] { return !targetList->isVisible(); }));
    EXPECT_EQ(text(panel, "targetLanguageButton"), SupportedTranslationLanguage::spanish().displayName());
    EXPECT_EQ(targetChoices.count(), 1);
    EXPECT_EQ(targetsSet, QStringList{QStringLiteral("es")});

    // A source row chooses its own language, the first row automatic detection.
    const auto chooseSource = [&](const QString& row) {
        QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
        ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));
        click(panel, "sourceLanguageButton");
        EXPECT_TRUE(waitUntil([&] { return sourceList->isExposed() && sourceList->property("revealed").toDouble() == 1.0; }));
        QQuickItem* chosen = item(sourceList, row.toLatin1().constData());
        ASSERT_TRUE(chosen);
        QSignalSpy choices(sourceList, SIGNAL(chosen(int)));
        QTest::mouseClick(sourceList, Qt::LeftButton, {}, chosen->mapToScene(chosen->boundingRect().center()).toPoint());
        EXPECT_FALSE(controller->property("showsSourceLanguagePicker").toBool());
        EXPECT_TRUE(waitUntil([&] { return !sourceList->isVisible(); }));
        EXPECT_EQ(choices.count(), 1) << row.toStdString();
    };
    const SupportedTranslationLanguage english = model.availableSourceLanguageOptions().front();
    chooseSource(QStringLiteral("sourceRow_") + english.id());
    EXPECT_TRUE(waitUntil([&] { return !model.isDramaSourceLanguageAutomatic(); }));
    EXPECT_EQ(model.currentSourceLanguage().id(), english.id());
    chooseSource(QStringLiteral("automaticRow"));
    EXPECT_TRUE(waitUntil([&] { return model.isDramaSourceLanguageAutomatic(); }));
}

// A target chosen in the drama bar whose language pack is missing: the
// sheet comes up, and the bar itself says, under the words being said, why
// they have no translation.
TEST_F(OverlayWindowTest, ADramaTargetWithoutItsPackIsToldInTheBar)
{
    AppViewModel& model = launch(AppMode::drama);
    startSession(model);
    model.selectDramaSourceLanguage(SupportedTranslationLanguage::english());
    settleRefreshes(grantedAudit(), Status::installed);
    QQuickWindow* panel = controller->panel();
    QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return item(panel, "dramaControls")->opacity() == 1.0; }));
    click(panel, "targetLanguageButton");
    QQuickWindow* targetList = window(QStringLiteral("targetLanguageButtonPopover"));
    ASSERT_TRUE(targetList);
    ASSERT_TRUE(waitUntil([&] { return targetList->isExposed() && targetList->property("revealed").toDouble() == 1.0; }));
    QQuickItem* german = item(targetList, "targetRow_de");
    ASSERT_TRUE(german);
    QTest::mouseClick(targetList, Qt::LeftButton, {}, german->mapToScene(german->boundingRect().center()).toPoint());
    ASSERT_TRUE(waitUntil([&] { return model.currentTargetLanguage().translationIdentifier() == QStringLiteral("de"); }));
    settleRefreshes(grantedAudit(), Status::needsDownload);
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_TRUE(waitUntil([&] { return isViewable(app->mainWindow()->winId()); }));

    const QString note = QStringLiteral("请先在系统里下载 ") + model.currentTranslationPairLabel()
        + QStringLiteral(" 的语言包，然后再使用本地翻译");
    const QString heard = QStringLiteral("We have to leave the city before the sun goes down.");
    model.setTranscript(heard);
    model.requestLocalTranslation(heard, LocalTranslationRequestContext::standard());
    while (const auto pending = model.pendingLocalTranslationRequest()) {
        model.failLocalTranslation(pending->id, pending->text, note);
        runLaterTurns();
    }
    EXPECT_TRUE(waitUntil([&] { return text(panel, "subtitleLower") == note; })) << text(panel, "subtitleLower").toStdString();
    EXPECT_EQ(text(panel, "subtitleUpper"), heard);
}

TEST_F(OverlayWindowTest, TheSwapButtonSwapsWhileALanguageListIsOpenAndTheListCloses)
{
    AppViewModel& model = launch(AppMode::interview);
    QQuickWindow* panel = shown();
    ASSERT_TRUE(panel);
    const auto targets = model.availableTargetLanguageOptions();
    const auto english = std::find_if(targets.begin(), targets.end(), [](const auto& l) { return l.id() == QStringLiteral("en"); });
    ASSERT_NE(english, targets.end());
    model.selectCurrentModeTargetLanguage(*english);
    runLaterTurns();
    const SupportedTranslationLanguage source = model.currentSourceLanguage();
    ASSERT_EQ(model.currentTargetLanguage().translationIdentifier(), QStringLiteral("en"));
    ASSERT_NE(source.translationIdentifier(), QStringLiteral("en"));
    QQuickItem* view = item(panel, "interviewOverlayView");
    ASSERT_TRUE(view);
    QObject* controller = qvariant_cast<QObject*>(view->property("controller"));
    ASSERT_TRUE(controller);

    const struct {
        const char* picker;
        const char* flag;
    } sides[] = {{"sourceLanguagePicker", "showsSourceLanguagePicker"}, {"targetLanguagePicker", "showsTargetLanguagePicker"}};
    for (const auto& side : sides) {
        const QString before = model.currentSourceLanguage().translationIdentifier();
        serverClick(panel, side.picker);
        QQuickWindow* list = window(QString::fromLatin1(side.picker) + QStringLiteral("Popover"));
        ASSERT_TRUE(list) << side.picker;
        ASSERT_TRUE(waitUntil([&] { return list->isExposed() && list->property("revealed").toDouble() == 1.0; })) << side.picker;
        ASSERT_TRUE(controller->property(side.flag).toBool());

        serverClick(panel, "swapLanguagesButton");
        EXPECT_TRUE(waitUntil([&] { return model.currentSourceLanguage().translationIdentifier() != before; }))
            << side.picker << ": the swap did not arrive";
        EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); })) << side.picker;
        EXPECT_FALSE(controller->property(side.flag).toBool()) << side.picker;
    }
    // Two swaps: the pair is back where it was.
    EXPECT_EQ(model.currentSourceLanguage(), source);
    EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), QStringLiteral("en"));
}

TEST_F(OverlayWindowTest, TheRootViewFollowsTheModeWithItsOwnContainerPerMode)
{
    AppViewModel& model = launch(AppMode::lecture);
    QQuickWindow* panel = shown();
    ASSERT_TRUE(panel);
    const QRect lecture = laidOut(AppMode::lecture, panel);
    ASSERT_TRUE(waitUntil([&] { return panel->geometry() == lecture; }));
    QQuickItem* container = item(panel, "lectureContainer");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->size(), QSizeF(lecture.size()));
    // At this size the paddings and the radius reach their caps.
    EXPECT_DOUBLE_EQ(container->property("cornerRadius").toDouble(), 34);
    EXPECT_DOUBLE_EQ(container->property("horizontalPadding").toDouble(), 42);
    EXPECT_DOUBLE_EQ(container->property("verticalPadding").toDouble(), 34);
    QQuickItem* lectureContent = item(panel, "lectureContent");
    ASSERT_TRUE(lectureContent);
    EXPECT_EQ(lectureContent->size(), QSizeF(lecture.width() - 84, lecture.height() - 68));
    // The lecture view fills the container's padded content.
    QQuickItem* lectureView = item(panel, "lectureOverlayView");
    ASSERT_TRUE(lectureView);
    EXPECT_EQ(lectureView->parentItem(), lectureContent);
    EXPECT_EQ(lectureView->size(), lectureContent->size());

    const struct {
        AppMode mode;
        const char* shown;
    } modes[] = {{AppMode::drama, "dramaSubtitleOverlayView"}, {AppMode::interview, "interviewContainer"},
                 {AppMode::pre, "preDefenseContainer"}, {AppMode::lecture, "lectureContainer"}};
    for (const auto& step : modes) {
        model.updatePreferences([&](AppPreferences& p) { p.mode = step.mode; });
        QQuickItem* content = item(panel, step.shown);
        ASSERT_TRUE(content) << step.shown;
        // Filling the panel, whose frame stays until the next show.
        EXPECT_EQ(content->size(), QSizeF(lecture.size())) << step.shown;
        EXPECT_EQ(panel->geometry(), lecture);
        for (const auto& other : modes)
            if (other.shown != step.shown) {
                EXPECT_FALSE(item(panel, other.shown)) << other.shown;
            }
    }
}

} // namespace
