#include "PrivateDisplay.h"

#include "design/DesktopCompositing.h"
#include "TestPatience.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/wait.h>

namespace {

// A light window with two controls near its top, each with a popover
// hanging over the window, so whatever their corners show lies on white.
constexpr char kScene[] = R"(
import QtQuick
import QtQuick.Window
import Quillorbit.Design
Window {
    id: root
    width: 620; height: 320
    color: "white"
    property bool firstOpen: false
    property bool secondOpen: false
    component Control: Rectangle {
        y: 30; width: 120; height: 32; radius: 16
        color: "#dde4f0"
    }
    component Options: Column {
        spacing: 6
        Repeater {
            model: ["简洁", "标准", "完整"]
            Rectangle {
                required property string modelData
                width: 220; height: 40; radius: 12
                color: modelData === "标准" ? Qt.rgba(0.2, 0.45, 0.95, 0.12) : "transparent"
                Text { anchors.centerIn: parent; text: parent.modelData; font.pixelSize: 14 }
            }
        }
    }
    Control { id: first; x: 80 }
    Control { id: second; x: 380 }
    PopoverWindow {
        objectName: "first"
        anchorItem: first
        open: root.firstOpen
        Options {}
    }
    PopoverWindow {
        objectName: "second"
        anchorItem: second
        open: root.secondOpen
        Options {}
    }
}
)";

QString screenshotPath(const QString& name)
{
    const QString folder = QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots/windows");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// On a private X server run by openbox, first without a compositing
// manager, then with xcompmgr, then without again.
class PopoverCompositingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(QStringLiteral("file:///quillorbit-test/compositing.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->setPosition(100, 100);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kTestPatienceMs));
        first = window->findChild<QQuickWindow*>(QStringLiteral("first"));
        second = window->findChild<QQuickWindow*>(QStringLiteral("second"));
        ASSERT_TRUE(first && second);
    }
    void TearDown() override { stopCompositor(); }

    void open(QQuickWindow* popover)
    {
        window->setProperty(popover == first ? "firstOpen" : "secondOpen", true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isExposed() && popover->property("revealed").toDouble() == 1.0; }, kTestPatienceMs));
    }
    void close(QQuickWindow* popover)
    {
        window->setProperty(popover == first ? "firstOpen" : "secondOpen", false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }, kTestPatienceMs));
    }
    static bool isOpaqueAndShaped(QQuickWindow* popover)
    {
        return !popover->property("translucent").toBool() && popover->color().alpha() == 255 && !popover->mask().isEmpty();
    }
    static bool isTranslucentWhole(QQuickWindow* popover)
    {
        return popover->property("translucent").toBool() && popover->color().alpha() == 0 && popover->mask().isEmpty()
            && popover->format().alphaBufferSize() == 8;
    }
    QImage grab(const QRect& area) const
    {
        return window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    }
    // What the screen shows of the window, its popovers inside it.
    QRect sceneArea() const { return window->geometry().adjusted(-20, -20, 20, 20); }
    // The scene on screen, for the gallery, once the area of every shown
    // popover differs from `before` (the X server or the compositing
    // manager has drawn it) and two grabs in a row agree.
    void saveShot(const QString& name, const QImage& before)
    {
        const QRect area = sceneArea();
        QImage shot;
        QImage previous;
        const bool drawn = QTest::qWaitFor([&] {
            previous = shot;
            shot = grab(area);
            for (QQuickWindow* popover : {first, second}) {
                const QRect inside = popover->geometry().translated(-area.topLeft());
                if (popover->isVisible() && shot.copy(inside) == before.copy(inside))
                    return false;
            }
            return shot == previous;
        }, kTestPatienceMs);
        EXPECT_TRUE(drawn) << name.toStdString();
        EXPECT_TRUE(shot.save(screenshotPath(name)));
    }
    void startCompositor()
    {
        compositor = PrivateDisplay::spawn(qgetenv("DISPLAY").toStdString(), {"xcompmgr"});
        ASSERT_GT(compositor, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return compositingManagerRuns(*window); }, kTestPatienceMs)) << "xcompmgr did not start";
    }
    void stopCompositor()
    {
        if (compositor <= 0)
            return;
        kill(compositor, SIGTERM);
        waitpid(compositor, nullptr, 0);
        compositor = 0;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickWindow* first = nullptr;
    QQuickWindow* second = nullptr;
    pid_t compositor = 0;
};

TEST_F(PopoverCompositingTest, WithoutACompositingManagerAPopoverIsOpaqueAndShapedToItsOutline)
{
    ASSERT_FALSE(compositingManagerRuns(*window));
    QImage before = grab(sceneArea());
    open(first);
    EXPECT_TRUE(isOpaqueAndShaped(first));
    // The body and the arrow's base belong to the window; beside the arrow,
    // above the body, nothing does; nor do the body's corners, round like the
    // card it holds, so no square frame shows around the card.
    const QRegion shape = first->mask();
    const int arrowHeight = first->property("arrowHeight").toInt();
    const int w = first->width();
    const int h = first->height();
    EXPECT_TRUE(shape.contains(QPoint(w / 2, arrowHeight + 1)));
    EXPECT_TRUE(shape.contains(QPoint(1, (arrowHeight + h) / 2)));
    EXPECT_TRUE(shape.contains(QPoint(w / 2, h - 2)));
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(w - 1, 0)));
    EXPECT_FALSE(shape.contains(QPoint(1, arrowHeight + 1)));
    EXPECT_FALSE(shape.contains(QPoint(w - 2, h - 2)));
    saveShot(QStringLiteral("popover-without-compositor"), before);
    close(first);

    // A compositing manager that comes is seen at the next opening: a
    // popover made since is translucent with its rounded corners; one made
    // before has no alpha channel and stays opaque.
    startCompositor();
    if (HasFatalFailure())
        return;
    before = grab(sceneArea());
    open(second);
    EXPECT_TRUE(isTranslucentWhole(second));
    open(first);
    EXPECT_TRUE(isOpaqueAndShaped(first));
    saveShot(QStringLiteral("popover-with-compositor-made-before-and-since"), before);
    close(first);
    close(second);

    // And one that goes is seen too.
    stopCompositor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !compositingManagerRuns(*window); }, kTestPatienceMs));
    open(second);
    EXPECT_TRUE(isOpaqueAndShaped(second));
}

} // namespace
