#include "DevServer.h"
#include "TestPatience.h"
#include "VirtualScheduler.h"

#include "app/QuillorbitApp.h"
#include "design/ShellScheduler.h"
#include "mainwindow/TurnstileWidgetEvent.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString widgetPath = QStringLiteral("/v1/auth/turnstile/widget");
const QString networkFailure = QStringLiteral("failed:安全验证加载失败，请检查网络后重试");

// TurnstileWidgetView in a window, against the stand-in's widget page. The
// shell's later turns and the 20 s time-out run in virtual time; the page
// itself loads for real.
class TurnstileViewTest : public WithSuiteDevServer<::testing::Test> {
protected:
    TurnstileViewTest()
    {
        setShellScheduler(scheduler);
        prepareQmlEngine(engine);
        server().reset();
    }
    ~TurnstileViewTest() override
    {
        window.reset();
        setShellScheduler(nullptr);
    }

    // A view on `url`; its events are collected as "kind:payload" texts.
    QQuickItem* show(const QUrl& url)
    {
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Quillorbit.MainWindow
Window {
    property alias view: view
    property var events: []
    width: 360; height: 76; visible: true
    TurnstileWidgetView {
        id: view
        anchors.fill: parent
        reloadToken: "first"
        onEvent: (e) => events = events.concat([kindName(e.kind) + ":" + (e.kind === Turnstile.EventKind.success ? e.token : e.message)])
    }
    function kindName(kind) {
        return kind === Turnstile.EventKind.success ? "success" : kind === Turnstile.EventKind.failed ? "failed"
             : kind === Turnstile.EventKind.ready ? "ready" : kind === Turnstile.EventKind.expired ? "expired" : "?"
    }
}
)", QUrl(QStringLiteral("file:///quillorbit-test/turnstile.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        QQuickItem* view = view_();
        view->setProperty("url", url);
        return view;
    }
    QQuickItem* view_() const { return window->property("view").value<QQuickItem*>(); }
    QStringList events() const { return window ? window->property("events").toStringList() : QStringList(); }
    // Waits, running the shell's later turns, until `count` events arrived.
    bool waitForEvents(int count, int timeoutMs = kTestPatienceMs)
    {
        return QTest::qWaitFor([&] {
            scheduler->runDue();
            return events().size() >= count;
        }, timeoutMs);
    }
    QUrl widgetUrl() const { return QUrl(server().baseUrlText() + widgetPath); }

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(TurnstileViewTest, TheOutcomesOfTheWidgetPage)
{
    struct Row {
        QString outcome;
        QString expected;
    };
    const Row rows[] = {
        {QStringLiteral("blank"), QStringLiteral("failed:安全验证失败，请重新验证")},
        {QStringLiteral("error"), QStringLiteral("failed:安全验证加载失败，请重新验证")},
        {QStringLiteral("expired"), QStringLiteral("expired:")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outcome.toStdString());
        server().setTurnstileOutcome(row.outcome, 0);
        ASSERT_TRUE(show(widgetUrl()));
        ASSERT_TRUE(waitForEvents(2)) << events().join(" | ").toStdString();
        EXPECT_EQ(events(), (QStringList{QStringLiteral("ready:"), row.expected}));
    }
}

TEST_F(TurnstileViewTest, ASolvedCheckHandsOverTheToken)
{
    server().setTurnstileOutcome(QStringLiteral("success"), 0);
    ASSERT_TRUE(show(widgetUrl()));
    ASSERT_TRUE(waitForEvents(2)) << events().join(" | ").toStdString();
    EXPECT_EQ(events().at(0), QStringLiteral("ready:"));
    EXPECT_TRUE(events().at(1).startsWith(QStringLiteral("success:devturnstile-"))) << events().at(1).toStdString();
    // Only the page loaded; nothing was taken from a cache.
    EXPECT_EQ(server().requests(widgetPath).size(), 1u);
}

TEST_F(TurnstileViewTest, LoadFailuresGiveTheNetworkText)
{
    // HTTP 500.
    server().scriptStatus(QStringLiteral("GET"), widgetPath, 500, QStringLiteral("boom"));
    ASSERT_TRUE(show(widgetUrl()));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events(), QStringList{networkFailure});

    // A closed port.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    ASSERT_TRUE(show(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(closed).arg(widgetPath))));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events(), QStringList{networkFailure});
}

TEST_F(TurnstileViewTest, APageThatNeverAnswersFailsAfterTwentySeconds)
{
    server().scriptHang(QStringLiteral("GET"), widgetPath);
    ASSERT_TRUE(show(widgetUrl()));
    scheduler->advance(std::chrono::milliseconds(19'999));
    EXPECT_TRUE(events().isEmpty());
    scheduler->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events(), QStringList{networkFailure});
}

TEST_F(TurnstileViewTest, AReloadDropsTheOldPagesResult)
{
    // The first page reports ready, then would succeed after a while; the host reloads first.
    server().setTurnstileOutcome(QStringLiteral("success"), 1500);
    QQuickItem* view = show(widgetUrl());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitForEvents(1));
    server().setTurnstileOutcome(QStringLiteral("none"), 0);
    view->setProperty("reloadToken", QStringLiteral("second"));
    ASSERT_TRUE(waitForEvents(2));
    // Give the old page's success every chance: by the time the third page
    // reports, the first page's delay has run out.
    server().setTurnstileOutcome(QStringLiteral("expired"), 1600);
    view->setProperty("reloadToken", QStringLiteral("third"));
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(events(), (QStringList{QStringLiteral("ready:"), QStringLiteral("ready:"), QStringLiteral("ready:"),
                                     QStringLiteral("expired:")}));
    EXPECT_EQ(server().requests(widgetPath).size(), 3u);
}

TEST_F(TurnstileViewTest, RemovingTheViewMidCheckLeavesTheNextOneIntact)
{
    // The host removes the view while its page is about to succeed.
    server().setTurnstileOutcome(QStringLiteral("success"), 800);
    ASSERT_TRUE(show(widgetUrl()));
    ASSERT_TRUE(waitForEvents(1));
    delete view_();
    // A new check runs to its end; the first page's delay has run out by then.
    server().setTurnstileOutcome(QStringLiteral("expired"), 1000);
    ASSERT_TRUE(show(widgetUrl()));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events(), (QStringList{QStringLiteral("ready:"), QStringLiteral("expired:")}));
}

TEST_F(TurnstileViewTest, TheMainFrameCannotLeaveTheBackend)
{
    server().setTurnstileOutcome(QStringLiteral("none"), 0);
    QQuickItem* view = show(widgetUrl());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitForEvents(1));
    // The view holds the web view in the page it loads.
    QObject* web = nullptr;
    const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (QByteArray(child->metaObject()->className()).contains("WebEngineView"))
                web = child;
            find(child);
        }
    };
    find(view);
    ASSERT_TRUE(web);
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost));
    // The page tries to leave, then reports: by the report the navigation was decided.
    const QString script = QStringLiteral("location.href = 'http://127.0.0.1:%1/';"
                                          "window.webkit.messageHandlers.turnstile.postMessage({type: 'expired'});")
                               .arg(elsewhere.serverPort());
    QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, script));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events().at(1), QStringLiteral("expired:"));
    EXPECT_FALSE(elsewhere.hasPendingConnections());
    EXPECT_EQ(web->property("url").toUrl(), widgetUrl());
}

} // namespace
