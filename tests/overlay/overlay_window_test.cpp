#include "ViewModelTest.h"

#include "app/QuillorbitApp.h"
#include "overlay/FloatingOverlayController.h"
#include "overlay/OverlayLayout.h"
#include "viewmodel/AppViewModel.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Quillorbit_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_OverlayPlugin)

namespace {

using Status = LocalTranslationAvailabilityStatus;
using namespace std::chrono_literals;

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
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

bool waitUntil(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 10000);
}

// The application with the real overlay controller, on a private X server
// run by openbox (PrivateDisplayTestMain.cpp); fakes behind the view model.
class OverlayWindowTest : public ViewModelTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(waitUntil([] {
            return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
        })) << "openbox did not start";
    }
    ~OverlayWindowTest() override { app.reset(); }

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
        if (panel)
            EXPECT_TRUE(waitUntil([&] { return panel->isExposed() && isViewable(panel->winId()); }));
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
    settleRefreshes(grantedAudit(), Status::installed);
    model.setIsSignedIn(true);
    model.startSession();
    speech->audits.back().resolve(grantedAudit());
    ASSERT_FALSE(checker->checks.empty());
    checker->checks.back().resolve(Status::installed);
    ASSERT_FALSE(speech->starts.empty());
    speech->starts.back()->succeed();
    ASSERT_TRUE(model.isSessionRunning());
    QQuickWindow* panel = controller->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return isViewable(panel->winId()); }));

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

} // namespace
