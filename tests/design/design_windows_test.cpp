/*
 * Drives the design windows with mouse, wheel and key events: popovers hung from chips, a dimming
 * layer, a modal sheet and alerts. The fixture's load creates a Window from QML text and waits for
 * it to become active; the other windows are declared inside it and found by objectName. The
 * components report through signals, and handlers in the scene record them in counters and flags
 * on the root window, which the tests read back. Input for a second window is sent only after it
 * is exposed or holds the keyboard.
 */
#include "QtPrinters.h"
#include "QuickItems.h"
#include "TestPatience.h"
#include "design/AlertRoles.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QStringList>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A scene in a real window under Xvfb, driven by real mouse and key events.
class DesignWindowsTest : public ::testing::Test {
protected:
    // Returns null only if the QML did not yield a window. A window that never became active is
    // recorded as a failure but still returned, so the test runs on. The created objects outlive
    // the local component, and the window member owns them.
    QQuickWindow* load(const QByteArray& qml)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Quillorbit.Design\n" + qml,
                          QUrl(QStringLiteral("file:///quillorbit-test/windows.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        window->setPosition(200, 200);
        window->show();
        window->requestActivate();
        // Activation settles before a dialog takes it over.
        if (!QTest::qWaitForWindowActive(window.get(), kTestPatienceMs))
            ADD_FAILURE() << "the window never became active";
        return window.get();
    }

    // The roles the alert's presses reported, in order.
    std::vector<Alerts::ButtonRole> triggeredRoles() const
    {
        // The scene's handler appends role numbers to the root's triggered list, and they are
        // turned back into enum values here. A scene without that property gives an empty list.
        std::vector<Alerts::ButtonRole> roles;
        for (const QVariant& role : window->property("triggered").toList())
            roles.push_back(Alerts::ButtonRole(role.toInt()));
        return roles;
    }

    // Goes through the object tree, not the visual one, so it also reaches popovers and alerts and
    // the items declared inside them, though these sit in other windows. The default type finds
    // items; pass QQuickWindow to find a window.
    template <typename T = QQuickItem>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QVariant value(const char* name) const { return window->property(name); }

    // Clicks the centre of an item in whatever window it sits in.
    static void click(QQuickItem* item)
    {
        // A failed assertion returns from this helper only, and the test goes on. The event goes
        // to the item's own window, because a popover's row is not in the main one.
        ASSERT_TRUE(item && item->window());
        QTest::mouseClick(item->window(), Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
    }

    // The window holds the keyboard: active, its focus object known.
    static bool holdsKeyboard(QWindow* dialog)
    {
        // Polls, since a window can be on screen before it gets the keyboard. Both halves are
        // needed: the focus may have reached the window while no object in it has taken it yet.
        // False means the time ran out.
        return QTest::qWaitFor([&] {
            return QGuiApplication::focusWindow() == dialog && QGuiApplication::focusObject() != nullptr;
        }, kTestPatienceMs);
    }

    // Declared before the window so that it is destroyed after it: the window's bindings run in
    // this engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

// Two chips with their popovers, wired as the views wire them: a click
// closes the partner and toggles its own flag; a row chooses through the
// popover.
constexpr char kTwoPickers[] = R"(
Window {
    id: root
    width: 400; height: 128
    property bool showsA: false
    property bool showsB: false
    property var chosenValue: undefined
    property int dismissalsOfA: 0
    property bool choiceBeforeClose: false
    property bool openWhenChosen: false
    property bool chosenWithinTheClick: false

    Rectangle { objectName: "background"; anchors.fill: parent; color: "#dde" }
    Row {
        x: 20; y: 20; spacing: 20
        CapsuleChip { id: chipA; objectName: "chipA"; text: "中文"; expanded: root.showsA; onClicked: { root.showsB = false; root.showsA = !root.showsA } }
        CapsuleChip { id: chipB; objectName: "chipB"; text: "英语"; expanded: root.showsB; onClicked: { root.showsA = false; root.showsB = !root.showsB } }
    }
    PopoverWindow {
        id: popoverA
        objectName: "popoverA"
        anchorItem: chipA
        open: root.showsA
        onDismissed: { root.dismissalsOfA += 1; root.choiceBeforeClose = root.chosenValue !== undefined; root.showsA = false }
        onChosen: value => { root.openWhenChosen = root.showsA || popoverA.open; root.chosenValue = value }
        DropdownCard {
            DropdownRow { objectName: "rowA1"; title: "自动识别"; selected: true; onActivated: popoverA.choose(1) }
            DropdownDivider {}
            DropdownRow {
                objectName: "rowA2"; title: "日语"
                onActivated: { popoverA.choose(2); root.chosenWithinTheClick = root.chosenValue !== undefined }
            }
        }
    }
    PopoverWindow {
        id: popoverB
        objectName: "popoverB"
        anchorItem: chipB
        open: root.showsB
        onDismissed: root.showsB = false
        DropdownCard { DropdownRow { title: "法语" } }
    }
}
)";

TEST_F(DesignWindowsTest, PopoversOpenCloseAndSwitchInOneClick)
{
    ASSERT_TRUE(load(kTwoPickers));
    QQuickItem* chipA = find("chipA");
    QQuickItem* chipB = find("chipB");
    auto* popoverA = find<QQuickWindow>("popoverA");
    auto* popoverB = find<QQuickWindow>("popoverB");
    ASSERT_TRUE(chipA && chipB && popoverA && popoverB);

    click(chipA);
    EXPECT_TRUE(value("showsA").toBool());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverA, kTestPatienceMs));
    // Hung below the chip, its arrow touching the chip's bottom edge, and
    // reaching past the 128-point window.
    const QPointF chipBottom = chipA->mapToGlobal(QPointF(chipA->width() / 2, chipA->height()));
    // Window positions are whole numbers while the chip's mapped edge may be a fraction, hence the
    // rounding.
    EXPECT_EQ(popoverA->y(), qRound(chipBottom.y()));
    EXPECT_GT(popoverA->geometry().bottom(), window->geometry().bottom());
    // The popover leaves the keyboard with the main window, which is why the tests type Escape
    // there and not into the popover.
    EXPECT_TRUE(popoverA->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(popoverA->transientParent(), window.get());

    // A second press on its own chip closes it (the press is not "outside").
    click(chipA);
    // If this press counted as outside, onDismissed would clear showsA first and the chip's click
    // would then toggle it back to true, so the popover would open again. That is why no dismissal
    // may be reported either.
    EXPECT_FALSE(value("showsA").toBool());
    EXPECT_EQ(value("dismissalsOfA").toInt(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popoverA->isVisible(); }, kTestPatienceMs));

    // Open A, then one click on B switches.
    click(chipA);
    click(chipB);
    // The handler of chip B clears showsA and toggles showsB in one go. This works only if the
    // open popover lets that first click through to the chip.
    EXPECT_FALSE(value("showsA").toBool());
    EXPECT_TRUE(value("showsB").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return popoverB->isVisible() && !popoverA->isVisible(); }, kTestPatienceMs));
    click(chipB);
    EXPECT_FALSE(value("showsB").toBool());
}

TEST_F(DesignWindowsTest, OutsidePressEscapeAndAnotherPopoverClose)
{
    ASSERT_TRUE(load(kTwoPickers));
    QQuickItem* chipA = find("chipA");
    auto* popoverA = find<QQuickWindow>("popoverA");
    ASSERT_TRUE(chipA && popoverA);

    // A press on the window's background, away from both chips.
    click(chipA);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverA, kTestPatienceMs));
    // The check comes between press and release, so closing must not wait for the button to come
    // up. The release still follows, to leave no button held for the next steps. The point lies
    // near the lower right corner of the 400 × 128 window.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(380, 110));
    EXPECT_FALSE(value("showsA").toBool());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(380, 110));

    // Escape, typed into the window that keeps the keyboard.
    click(chipA);
    // Guards the next step: Escape sent with the popover already closed would prove nothing.
    ASSERT_TRUE(value("showsA").toBool());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(value("showsA").toBool());

    // A press inside the open popover keeps it.
    click(chipA);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverA, kTestPatienceMs));
    QTest::mouseClick(popoverA, Qt::LeftButton, {}, QPoint(popoverA->width() / 2, popoverA->height() - 4));
    EXPECT_TRUE(value("showsA").toBool());

    // Opening another popover by its flag alone closes this one.
    window->setProperty("showsB", true);
    // Setting the flag runs no chip handler, so only the dismissal of popover A can have cleared
    // showsA.
    EXPECT_FALSE(value("showsA").toBool());
    EXPECT_TRUE(value("showsB").toBool());
}

TEST_F(DesignWindowsTest, AChoiceArrivesOnALaterTurnAfterTheCloseBegan)
{
    ASSERT_TRUE(load(kTwoPickers));
    auto* popoverA = find<QQuickWindow>("popoverA");
    click(find("chipA"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverA, kTestPatienceMs));
    QQuickItem* row = find("rowA2");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->window(), popoverA);

    click(row);
    // chosenValue starts undefined, which reads as an invalid QVariant until onChosen stores the
    // row's value. Waiting also runs the event loop, which the later delivery needs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return value("chosenValue").isValid(); }, kTestPatienceMs));
    EXPECT_EQ(value("chosenValue").toInt(), 2);
    // The close began first, the choice came after it, on a later turn than
    // the row's own handler.
    EXPECT_FALSE(value("chosenWithinTheClick").toBool());
    EXPECT_EQ(value("dismissalsOfA").toInt(), 1);
    // The flags are snapshots taken inside the handlers: onDismissed notes whether a value had
    // already arrived, and onChosen notes whether the popover was still open. Both being false
    // fixes the order: dismissed, flag cleared, then chosen.
    EXPECT_FALSE(value("choiceBeforeClose").toBool());
    EXPECT_FALSE(value("openWhenChosen").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popoverA->isVisible(); }, kTestPatienceMs));
}

TEST_F(DesignWindowsTest, TheDimmingLayerSwallowsPressesWheelAndKeysButTheQuitCommand)
{
    ASSERT_TRUE(load(R"(
Window {
    id: root
    width: 400; height: 300
    property int beneathClicks: 0
    property int beneathKeys: 0
    property int quits: 0
    property int insideClicks: 0
    property alias layerShown: layer.visible

    Item {
        anchors.fill: parent
        Keys.onPressed: event => root.beneathKeys += 1
        Flickable {
            objectName: "list"
            anchors.fill: parent
            contentHeight: 2000
            PrimaryFillButtonStyle {
                objectName: "beneath"; x: 20; y: 20; text: "开始辅助"
                activeFocusOnTab: true; focus: true
                onClicked: root.beneathClicks += 1
            }
        }
    }
    Shortcut { sequence: "Return"; onActivated: root.beneathKeys += 1 }
    Shortcut { sequence: StandardKey.Quit; context: Qt.ApplicationShortcut; onActivated: root.quits += 1 }
    DimmingLayer {
        id: layer
        visible: false
        GlassPanel {
            SoftStrokeButtonStyle { objectName: "inside"; text: "取消"; activeFocusOnTab: true; onClicked: root.insideClicks += 1 }
        }
    }
}
)"));
    QQuickItem* beneath = find("beneath");
    QQuickItem* inside = find("inside");
    QQuickItem* list = find("list");
    ASSERT_TRUE(beneath && inside && list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kTestPatienceMs));
    // The focus starts on the button beneath, so the layer has one to take over and to give back.
    beneath->forceActiveFocus();

    window->setProperty("layerShown", true);
    // Read without waiting: the focus must move in the same step that shows the layer, or a key
    // typed at once would go beneath it.
    EXPECT_TRUE(inside->hasActiveFocus());

    click(beneath);
    // If the layer let them pass, Return would fire the scene's shortcut and A would climb from
    // the button to Keys.onPressed on the outer item. Both would count in beneathKeys.
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::keyClick(window.get(), Qt::Key_A);
    // The layer holds a single focusable button, so each Tab must come round to it again instead
    // of moving to the button beneath. Space then presses it, once per round.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        EXPECT_TRUE(inside->hasActiveFocus()) << "after Tab " << i;
        QTest::keyClick(window.get(), Qt::Key_Space);
    }
    QTest::keyClick(window.get(), Qt::Key_Backtab);
    EXPECT_TRUE(inside->hasActiveFocus());
    // An angle of -240 is two ordinary wheel notches down. The list has 2000 of content in a
    // window 300 high, so it would scroll if the event reached it.
    QWheelEvent wheel(QPointF(200, 150), window->mapToGlobal(QPointF(200, 150)), {}, QPoint(0, -240), Qt::NoButton,
                      {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &wheel);

    EXPECT_EQ(window->property("beneathClicks").toInt(), 0);
    EXPECT_EQ(window->property("beneathKeys").toInt(), 0);
    EXPECT_EQ(list->property("contentY").toDouble(), 0);
    // Its own content works: Space pressed the focused button each time.
    EXPECT_EQ(window->property("insideClicks").toInt(), 3);
    // Ctrl+Q quits from under any dialog.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(window->property("quits").toInt(), 1);

    // Hidden again, the controls beneath get their focus and clicks back.
    window->setProperty("layerShown", false);
    // Waits here, unlike on showing: the focus may come back on a later turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneath->hasActiveFocus(); }, kTestPatienceMs));
    click(beneath);
    EXPECT_EQ(window->property("beneathClicks").toInt(), 1);
}

// One owner window with a sheet and an alert, each shown by its open flag. onTriggered only
// records the role and leaves alertOpen set, so a single alert can answer several presses in a
// row. concat assigns a new array to the property instead of changing the old one in place. The
// alertButton names count from 0 in list order: alertButton1 is the destructive button and
// alertButton2 the default one.
constexpr char kSheetAndAlert[] = R"(
Window {
    id: root
    width: 600; height: 500
    property int sheetCloseRequests: 0
    property var triggered: []
    property bool alertOpen: false
    property var alertButtons: [{ text: "取消", role: Alerts.ButtonRole.cancel }, { text: "删除", role: Alerts.ButtonRole.destructive },
                                { text: "保存", role: Alerts.ButtonRole.default_ }]

    SheetWindow {
        objectName: "sheet"
        parentWindow: root
        sheetWidth: 300; sheetHeight: 200
        onCloseRequested: root.sheetCloseRequests += 1
    }
    AlertWindow {
        objectName: "alert"
        parentWindow: root
        open: root.alertOpen
        title: "保存历史记录？"
        message: "结束前可以把本次记录保存到历史文件夹。"
        buttons: root.alertButtons
        onTriggered: (index, role) => root.triggered = root.triggered.concat([role])
    }
}
)";

TEST_F(DesignWindowsTest, TheSheetIsAFixedModalWindowCentredOnItsParentThatOnlyAsksToClose)
{
    ASSERT_TRUE(load(kSheetAndAlert));
    auto* sheet = find<QQuickWindow>("sheet");
    ASSERT_TRUE(sheet);
    sheet->setProperty("open", true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, kTestPatienceMs));
    EXPECT_EQ(sheet->geometry().center(), window->geometry().center());
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(sheet->minimumSize(), QSize(300, 200));
    EXPECT_EQ(sheet->maximumSize(), QSize(300, 200));
    EXPECT_EQ(sheet->modality(), Qt::WindowModal);
    EXPECT_EQ(sheet->transientParent(), window.get());
    EXPECT_TRUE(sheet->flags() & Qt::FramelessWindowHint);

    // Exposure alone is not enough before typing: the sheet must have taken the keyboard over from
    // its parent.
    ASSERT_TRUE(holdsKeyboard(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(window->property("sheetCloseRequests").toInt(), 1);
    // The window manager's close runs the same path; the sheet stays until its owner drops `open`.
    sheet->close();
    EXPECT_EQ(window->property("sheetCloseRequests").toInt(), 2);
    EXPECT_TRUE(sheet->isVisible());
    sheet->setProperty("open", false);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(DesignWindowsTest, AlertKeysAndButtonsReportTheirRoles)
{
    ASSERT_TRUE(load(kSheetAndAlert));
    auto* alert = find<QQuickWindow>("alert");
    ASSERT_TRUE(alert);
    window->setProperty("alertOpen", true);
    ASSERT_TRUE(holdsKeyboard(alert));
    EXPECT_EQ(alert->title(), QStringLiteral("保存历史记录？"));

    // Four answers go to one alert that stays open throughout. Escape and a close request both
    // report the cancel button, Return reports the default one, and a click reports the button it
    // hit.
    QTest::keyClick(alert, Qt::Key_Escape);
    QTest::keyClick(alert, Qt::Key_Return);
    alert->close();
    click(findItem(alert->contentItem(), QStringLiteral("alertButton1")));
    using Alerts::ButtonRole;
    EXPECT_EQ(triggeredRoles(), (std::vector<ButtonRole>{ButtonRole::cancel, ButtonRole::default_, ButtonRole::cancel,
                                                          ButtonRole::destructive}));

    // A lone button answers both keys.
    window->setProperty("triggered", QVariantList{});
    // This button carries no role, and plain is reported for it. The list is replaced while the
    // alert is open, so the alert must rebuild its buttons in place and point both keys at the new
    // one.
    window->setProperty("alertButtons", QVariantList{QVariantMap{{QStringLiteral("text"), QStringLiteral("好")}}});
    QTest::keyClick(alert, Qt::Key_Return);
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_EQ(triggeredRoles(), (std::vector<ButtonRole>{ButtonRole::plain, ButtonRole::plain}));
}

// However long its message, an alert stays within its screen: the message
// scrolls under the title and the buttons stay in view and answer.
TEST_F(DesignWindowsTest, AnAlertWithAnEndlessMessageStaysOnTheScreen)
{
    ASSERT_TRUE(load(kSheetAndAlert));
    auto* alert = find<QQuickWindow>("alert");
    ASSERT_TRUE(alert);
    // 3000 pieces of 9 characters make 27,000 with no line break among them, so the height comes
    // from wrapping alone.
    QString message;
    for (int i = 0; i < 3000; ++i)
        message += QStringLiteral("服务端说了很多话 ");
    alert->setProperty("message", message);
    window->setProperty("alertOpen", true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert, kTestPatienceMs));
    // The available area leaves out what the desktop reserves, such as panels, so it can be less
    // than the full screen height.
    const int room = alert->screen()->availableGeometry().height();
    // Wrapped, the message would be many screens tall; the window settles within the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->height() == alert->property("fittedHeight").toInt(); }, kTestPatienceMs));
    EXPECT_LE(alert->height(), room);
    QQuickItem* view = findItem(alert->contentItem(), QStringLiteral("alertMessageView"));
    ASSERT_TRUE(view);
    // Shows that the message really overflows; with a short text the height check above would hold
    // without any scrolling.
    EXPECT_GT(view->property("contentHeight").toReal(), 4 * room);
    EXPECT_TRUE(view->property("interactive").toBool());
    QQuickItem* button = findItem(alert->contentItem(), QStringLiteral("alertButton2"));
    ASSERT_TRUE(button);
    // Scene coordinates start at the window's top left corner, so the button's edges can be
    // compared with the window's height directly.
    const QRectF inWindow = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    EXPECT_GE(inWindow.top(), 0);
    EXPECT_LE(inWindow.bottom(), alert->height());
    click(button);
    EXPECT_EQ(triggeredRoles(), std::vector<Alerts::ButtonRole>{Alerts::ButtonRole::default_});
}

// The end-of-session question wraps its message into lines of one length,
// between words: no line holds a character or two alone ("置。" on a line of
// its own) and no word is cut ("设" / "置").
TEST_F(DesignWindowsTest, TheSessionEndQuestionWrapsBetweenWordsInLinesOfOneLength)
{
    ASSERT_TRUE(load(R"(
Window {
    id: root
    width: 600; height: 500
    SessionEndAlert { objectName: "alert"; parentWindow: root; open: true }
}
)"));
    auto* alert = find<QQuickWindow>("alert");
    ASSERT_TRUE(alert && QTest::qWaitForWindowExposed(alert, kTestPatienceMs));
    QQuickItem* message = findItem(alert->contentItem(), QStringLiteral("alertMessage"));
    ASSERT_TRUE(message);
    // The wait is for the text to be laid out in more than one line; read earlier, the line breaks
    // could be missing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return message->property("lineCount").toInt() > 1; }, kTestPatienceMs));
    const QString shown = message->property("text").toString();
    const QStringList lines = textLines(message);
    // The lines read from the layout must agree with the item's own count before the checks on
    // single lines mean anything.
    EXPECT_EQ(lines.size(), message->property("lineCount").toInt());
    ASSERT_GT(lines.size(), 1);
    // Each line must have at least a third of the first one's length. Beside a first line of 18
    // characters, one of 5 fails (15 < 18) and one of 6 passes.
    for (const QString& line : lines)
        EXPECT_GE(line.size() * 3, lines.front().size()) << "a line of " << line.size() << " beside " << lines.front().size()
                                                         << " in " << lines.size() << " lines";
    for (const QString& word : {QStringLiteral("设置"), QStringLiteral("位置"), QStringLiteral("保存"), QStringLiteral("导出"),
                                QStringLiteral("文件"), QStringLiteral("历史")}) {
        // A word split by a line end is found in neither line, so the sum over the lines falls
        // short of the count in the whole text. The lines are searched one by one for this reason;
        // joined without a break, they would hide the cut.
        qsizetype whole = 0;
        for (const QString& line : lines)
            whole += line.count(word);
        EXPECT_EQ(whole, shown.count(word)) << word.toStdString() << " cut in " << lines.join(" / ").toStdString();
    }
    // The message still lies inside the alert.
    const QRectF box = message->mapRectToScene(message->boundingRect());
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), alert->width());
}

} // namespace
