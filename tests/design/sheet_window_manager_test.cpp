#include "design/WindowPlacement.h"
#include "TestPatience.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kTestPatienceMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The window's geometry as the X server holds it after the window manager had its say.
QRect serverGeometry(QWindow* window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    const auto field = [&](const char* name) {
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QString::fromLatin1(name))).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// What the server says of a window's mapping, for a failure's message too.
std::string serverState(QWindow* window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    const QRegularExpressionMatch state = QRegularExpression(QStringLiteral("Map State:\\s*(\\S+)")).match(info);
    return state.hasMatch() ? state.captured(1).toStdString() : std::string("unknown");
}

// Whether the window manager has let go of a hidden window: unmapped, and
// back under the root window out of its frame. A window mapped again before
// that races the window manager's own unmanaging of it, which no student's
// click is fast enough to do.
bool withdrawn(QWindow* window)
{
    const QString tree
        = run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window->winId())});
    return QRegularExpression(QStringLiteral("Parent window id: \\S+ \\(the root window\\)")).match(tree).hasMatch()
        && serverState(window) == "IsUnMapped";
}

// A sheet whose size follows the same value that opens it, as the
// preparation sheet's does, on a private X server run by openbox.
constexpr char kModeSheet[] = R"(
import QtQuick
import QtQuick.Window
import Quillorbit.Design
Window {
    id: root
    width: 900; height: 800
    property var mode: undefined
    property int submits: 0
    SheetWindow {
        objectName: "sheet"
        parentWindow: root
        open: root.visible && root.mode !== undefined
        sheetWidth: 520
        sheetHeight: root.mode === "pre" ? 520 : 560
        Rectangle {
            anchors.fill: parent
            color: "white"
            MouseArea {
                objectName: "submit"
                anchors { right: parent.right; bottom: parent.bottom; margins: 24 }
                width: 96; height: 36
                onClicked: root.submits += 1
            }
        }
    }
}
)";

class SheetWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(kModeSheet, QUrl(QStringLiteral("file:///quillorbit-test/sheet.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->setPosition(100, 100);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kTestPatienceMs));
        sheet = window->findChild<QQuickWindow*>(QStringLiteral("sheet"));
        ASSERT_TRUE(sheet);
    }

    // Opens the sheet for a mode from no sheet and waits until the window manager shows it.
    void openFor(const char* mode, QSize expected)
    {
        window->setProperty("mode", QString::fromLatin1(mode));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, kTestPatienceMs)) << mode << ": the server has it " << serverState(sheet);
        // Settled: the server's size is the sheet's and its place the one Qt centred it at.
        EXPECT_TRUE(QTest::qWaitFor([&] { return serverGeometry(sheet) == QRect(sheet->position(), expected); }, kTestPatienceMs))
            << mode << ": " << serverGeometry(sheet).width() << "x" << serverGeometry(sheet).height();
        // Qt takes the size from the server's configure event, which may come a turn later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->size() == expected; }, kTestPatienceMs))
            << mode << ": Qt has " << sheet->width() << "x" << sheet->height();
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->contentItem()->size().toSize() == expected; }, kTestPatienceMs))
            << mode << " laid out " << sheet->contentItem()->width() << "x" << sheet->contentItem()->height();
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickWindow* sheet = nullptr;
};

TEST_F(SheetWindowManagerTest, ASheetOpensAtTheSizeOfWhatOpenedItAndItsBottomButtonTakesARealClick)
{
    const auto clickSubmit = [&](int expectedSubmits) {
        auto* submit = sheet->findChild<QQuickItem*>(QStringLiteral("submit"));
        ASSERT_TRUE(submit);
        // Once the sheet has settled centred: the window manager may still
        // have it at the screen's corner for a moment after it first agrees
        // with Qt, and a click there misses it.
        const QPoint centred = WindowPlacement::centredOver(window.get(), sheet->width(), sheet->height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return serverGeometry(sheet).topLeft() == centred && sheet->position() == centred; }, kTestPatienceMs))
            << "Qt has " << sheet->x() << "," << sheet->y() << ", the server " << serverGeometry(sheet).x() << ","
            << serverGeometry(sheet).y() << ", centred is " << centred.x() << "," << centred.y();
        // Where the server has the window, not where Qt believes it is.
        const QPoint centre
            = serverGeometry(sheet).topLeft() + submit->mapToScene(submit->boundingRect().center()).toPoint();
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                        QString::number(centre.x()), QString::number(centre.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->property("submits").toInt() == expectedSubmits; }, kTestPatienceMs))
            << expectedSubmits << " at " << centre.x() << "," << centre.y() << " " << window->property("submits").toInt();
    };
    const auto close = [&] {
        window->setProperty("mode", QVariant());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, kTestPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return withdrawn(sheet); }, kTestPatienceMs)) << serverState(sheet);
    };
    openFor("pre", QSize(520, 520));
    clickSubmit(1);
    close();
    openFor("interview", QSize(520, 560));
    clickSubmit(2);
    close();
    openFor("pre", QSize(520, 520));
    clickSubmit(3);
}

// Shown again and again, the sheet is where Qt says it is: centred on its
// window, so what Qt places by it (a file dialog) goes over it, not to the
// screen's corner.
TEST_F(SheetWindowManagerTest, ASheetShownAgainIsWhereQtSaysItIs)
{
    const QPoint centred = WindowPlacement::centredOver(window.get(), 520, 520);
    for (int opening = 1; opening <= 8; ++opening) {
        window->setProperty("mode", QStringLiteral("pre"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, kTestPatienceMs))
            << "opening " << opening << ": the server has it " << serverState(sheet);
        EXPECT_TRUE(QTest::qWaitFor([&] { return serverGeometry(sheet).topLeft() == centred && sheet->position() == centred; }, kTestPatienceMs))
            << "opening " << opening << ": Qt has " << sheet->x() << "," << sheet->y() << ", the server "
            << serverGeometry(sheet).x() << "," << serverGeometry(sheet).y();
        EXPECT_EQ(sheet->mapToGlobal(QPoint(0, 0)), centred) << "opening " << opening;
        window->setProperty("mode", QVariant());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, kTestPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return withdrawn(sheet); }, kTestPatienceMs))
            << "closing " << opening << ": the server has it " << serverState(sheet);
    }
}

} // namespace
