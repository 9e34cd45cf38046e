#include "app/ItemProbe.h"
#include "TestPatience.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

QJsonObject ask(const QJsonObject& request)
{
    return QJsonDocument::fromJson(ItemProbe::answer(QJsonDocument(request).toJson(QJsonDocument::Compact))).object();
}

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A watched text is timed at the swap of the first frame that draws it, on
// the monotonic clock another process reads: not while it is only set, not
// for a frame that drew the text before the watch, and not for a text
// drawn in a hidden item.
TEST(ItemProbeWindowTest, ATextIsTimedWhenTheFrameThatDrawsItIsSwapped)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Item { width: 300; height: 100\n"
                      "  Column { objectName: \"panel\"\n"
                      "    Text { objectName: \"shown\"; text: \"old answer\" }\n"
                      "    Text { objectName: \"hidden\"; visible: false; text: \"new answer\" } } }",
                      QUrl(QStringLiteral("file:///probe-test.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    QQuickWindow window;
    window.resize(300, 100);
    root->setParentItem(window.contentItem());
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kTestPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return swapped; }, kTestPatienceMs));

    EXPECT_TRUE(ask({{"drawn", "panel"}}).contains("error"));
    const double armedAt = ask({{"watch", "panel"}, {"text", "new answer"}}).value("armedAt").toDouble();
    EXPECT_GT(armedAt, 0);
    // Frames that draw other texts, and the text only in a hidden item.
    QQuickItem* shown = root->findChild<QQuickItem*>(QStringLiteral("shown"));
    ASSERT_TRUE(shown);
    swapped = false;
    shown->setProperty("text", "still the old answer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return swapped; }, kTestPatienceMs));
    EXPECT_FALSE(ask({{"drawn", "panel"}}).contains("drawnAt"));

    const qint64 setAt = now();
    shown->setProperty("text", "the new answer, first piece");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ask({{"drawn", "panel"}}).contains("drawnAt"); }, kTestPatienceMs));
    const QJsonObject drawn = ask({{"drawn", "panel"}});
    EXPECT_EQ(drawn.value("armedAt").toDouble(), armedAt);
    EXPECT_GT(drawn.value("drawnAt").toDouble(), double(setAt));
    EXPECT_LT(drawn.value("drawnAt").toDouble(), double(now()));

    // Armed again, the text already on screen counts only once a frame draws it.
    const double rearmedAt = ask({{"watch", "panel"}, {"text", "first piece"}}).value("armedAt").toDouble();
    EXPECT_GT(rearmedAt, armedAt);
    EXPECT_FALSE(ask({{"drawn", "panel"}}).contains("drawnAt"));
    window.contentItem()->update();
    root->setProperty("opacity", 0.9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ask({{"drawn", "panel"}}).contains("drawnAt"); }, kTestPatienceMs));
    EXPECT_GT(ask({{"drawn", "panel"}}).value("drawnAt").toDouble(), rearmedAt);
}

} // namespace
