#include "AppTestSupport.h"

#include "mainwindow/SetupWindowController.h"
#include "overlay/OverlayLayout.h"
#include "overlay/SessionEndFlow.h"
#include "viewmodel/AppViewModel.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The screens the program meets, drawn whole: one screen size at one display
// scale per run (QUILLORBIT_TEST_SCREEN, as "1366x768", and
// QT_SCALE_FACTOR), on a private X server of that size under openbox. Each
// picture is the whole screen as the user sees it, windows where the window
// manager put them, saved as <build>/screenshots/screens/<screen>-scale-<scale>-<name>.png.

namespace {

std::string screenSize()
{
    const QByteArray given = qgetenv("QUILLORBIT_TEST_SCREEN");
    return given.isEmpty() ? std::string("1920x1080") : given.toStdString();
}

QString variant()
{
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    return QStringLiteral("%1-scale-%2").arg(QString::fromStdString(screenSize())).arg(qRound(scale * 100));
}

class GalleryScreensTest : public AppTest {
protected:
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QQuickWindow* launchSignedIn(AppMode mode)
    {
        QuillorbitApp& running = makeApp();
        running.viewModel().selectMode(mode);
        running.launch();
        QQuickWindow* main = running.mainWindow();
        EXPECT_TRUE(main && QTest::qWaitForWindowExposed(main));
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        running.viewModel().setIsSignedIn(true);
        settle();
        return main;
    }

    // Waits until nothing moves any more, then saves the whole screen.
    void saveScreen(const QString& name, const std::function<bool()>& ready = {})
    {
        if (ready) {
            EXPECT_TRUE(QTest::qWaitFor(ready, 10000)) << name.toStdString();
        }
        // The last frames drawn, and the window manager's last move answered.
        QTest::qWait(400);
        QCoreApplication::processEvents();
        const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        ASSERT_FALSE(picture.isNull());
        const QString folder = QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots/screens");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + variant() + QLatin1Char('-') + name + QStringLiteral(".png");
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
};

// The permission sheet at its tallest: the language pack and the speech
// model missing besides the system audio.
TEST_F(GalleryScreensTest, PermissionSheet)
{
    QQuickWindow* main = launchSignedIn(AppMode::drama);
    ASSERT_TRUE(main);
    presentTallestPermissionSheet();
    saveScreen(QStringLiteral("permission-sheet"), [&] {
        QQuickItem* sheet = findItem(main->contentItem(), QStringLiteral("permissionSheet"));
        return sheet && sheet->scale() == 1.0;
    });
}

TEST_F(GalleryScreensTest, SettingsWindow)
{
    QQuickWindow* main = launchSignedIn(AppMode::lecture);
    ASSERT_TRUE(main);
    app->setupWindow()->openSettings();
    QQuickWindow* settings = app->settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    saveScreen(QStringLiteral("settings-window"));
}

// The drama bar where the overlay lays it out on this screen, with a long
// sentence over its translation; then with its controls up.
TEST_F(GalleryScreensTest, DramaBar)
{
    AppViewModel& model = makeApp().viewModel();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    model.setIsSessionRunning(true);
    model.setHistory({ConversationTurn::make(
        QStringLiteral("And that is exactly why we cannot leave tonight without the papers, the keys and the car that your "
                       "brother promised us"),
        QString(),
        QStringLiteral("I per això mateix no podem marxar aquesta nit sense els papers, les claus i el cotxe que el teu germà "
                       "ens va prometre"))});
    runLaterTurns();
    SessionEndFlow sessionEnd(model, *scheduler);
    QQmlComponent component(&app->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillorbit/Overlay/qml/OverlayPanelWindow.qml")));
    std::unique_ptr<QObject> created(component.createWithInitialProperties(
        {{QStringLiteral("sessionEnd"), QVariant::fromValue<QObject*>(&sessionEnd)},
         {QStringLiteral("translucentSurfaces"), false}}));
    auto* panel = qobject_cast<QQuickWindow*>(created.get());
    ASSERT_TRUE(panel) << component.errorString().toStdString();
    panel->setFlags(Qt::Tool | Qt::FramelessWindowHint);
    panel->setColor(QColor(0x22, 0x2a, 0x33));
    panel->setGeometry(overlayLayout(AppMode::drama, QRectF(available())).frame.toRect());
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    saveScreen(QStringLiteral("drama-bar"));

    QQuickItem* controls = findItem(panel->contentItem(), QStringLiteral("dramaControls"));
    ASSERT_TRUE(controls);
    QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
    saveScreen(QStringLiteral("drama-bar-controls"), [&] {
        if (controls->opacity() < 1.0)
            QTest::mouseMove(panel, QPoint(panel->width() / 2 + 1, panel->height() / 2));
        return controls->opacity() == 1.0;
    });
}

} // namespace
