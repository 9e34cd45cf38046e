/*
 * Checks how a page's messages and a view's load reports become delivered events, with no web view
 * and no real waiting. One table test hands message bodies straight to the parsing function; the
 * fixture tests call the coordinator's setters, sink and load reports in the order a view would,
 * then read three signal spies. Events reach their spy only when the test runs the virtual
 * scheduler, so each test decides when a later turn or the 20 s limit comes. Three failure texts
 * are told apart: a success without a usable token, an error from the page, and a failed load.
 */
#include "TypedInterface.h"
#include "VirtualScheduler.h"

#include "design/ShellScheduler.h"
#include "mainwindow/TurnstileWidgetCoordinator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using Event = TurnstileWidgetEvent;

// Values keep their QVariant type on the way to JSON, so 42 stays a number and a row can send a
// wrongly typed field.
QJsonValue message(std::initializer_list<std::pair<QString, QVariant>> keys)
{
    QVariantMap map;
    for (const auto& [key, value] : keys)
        map.insert(key, value);
    return QJsonValue::fromVariant(map);
}

TEST(TurnstileMessageTest, MessagesToEvents)
{
    const QString blank = QStringLiteral("安全验证失败，请重新验证");
    const QString pageError = QStringLiteral("安全验证加载失败，请重新验证");
    struct Row {
        QJsonValue body;
        std::optional<Event> event;
    };
    // The token is trimmed at both ends, so " \n tok-1\t\n" gives "tok-1"; a missing, numeric or
    // blank one turns the success into a failure. The page's own error text is not passed on:
    // "challenge failed" and no message at all give the same fixed text.
    const Row rows[] = {
        {message({{"type", "ready"}}), Event::ready()},
        {message({{"type", "expired"}}), Event::expired()},
        {message({{"type", "success"}, {"token", " \n tok-1\t\n"}}), Event::success("tok-1")},
        {message({{"type", "success"}}), Event::failed(blank)},
        {message({{"type", "success"}, {"token", 42}}), Event::failed(blank)},
        {message({{"type", "success"}, {"token", " \n "}}), Event::failed(blank)},
        {message({{"type", "error"}, {"message", "challenge failed"}}), Event::failed(pageError)},
        {message({{"type", "error"}}), Event::failed(pageError)},
        // No event: not an object, no type, a type that is not text, another word or case.
        {QJsonValue(QStringLiteral("success")), std::nullopt},
        {QJsonValue(QJsonArray{QStringLiteral("success")}), std::nullopt},
        {message({{"token", "x"}}), std::nullopt},
        {message({{"type", 1}}), std::nullopt},
        {message({{"type", "Success"}}), std::nullopt},
        {message({{"type", " ready"}}), std::nullopt},
        {message({{"type", "done"}}), std::nullopt},
    };
    for (const Row& row : rows) {
        // The array is needed because a QJsonDocument holds only an object or an array, and one
        // body is a bare string.
        SCOPED_TRACE(QJsonDocument(QJsonArray{row.body}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(turnstileEventForMessage(row.body), row.event);
    }
}

// What the page and the view reach, typed.
TEST(TurnstileInterface, PassesNoUntypedValue)
{
    EXPECT_EQ(untypedMethodFaults(TurnstileMessageSink::staticMetaObject), QStringList());
    EXPECT_EQ(untypedMethodFaults(TurnstileWidgetCoordinator::staticMetaObject), QStringList());
    EXPECT_EQ(untypedPropertyFaults(TurnstileWidgetCoordinator::staticMetaObject), QStringList());
}

// The coordinator without a web view: the test plays the view's reports.
class TurnstileCoordinatorTest : public ::testing::Test {
protected:
    // The scheduler goes in before the first setter, so the turns the coordinator asks for land in
    // virtual time. URL and token are both set before componentComplete(), and together they give
    // a single load request.
    TurnstileCoordinatorTest()
    {
        setShellScheduler(scheduler);
        coordinator.setUrl(QUrl(QStringLiteral("http://127.0.0.1:9/v1/auth/turnstile/widget")));
        coordinator.setReloadToken(QStringLiteral("a"));
        coordinator.componentComplete();
    }
    // A destructor's body runs before the members are destroyed, so the scheduler is taken out
    // while the coordinator still exists and does not carry over into the next test.
    ~TurnstileCoordinatorTest() override { setShellScheduler(nullptr); }

    // Asked for afresh at each use, since a reload may change which sink is current.
    TurnstileMessageSink* sink() const { return qobject_cast<TurnstileMessageSink*>(coordinator.messageSink()); }
    // An HTTP error page still ends in LoadSucceeded, because a page did arrive; the bad status
    // travels in the second argument.
    void pageLoads(bool httpError = false)
    {
        coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadStarted, false, coordinator.url());
        coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadSucceeded, httpError, coordinator.url());
    }
    // Runs the due turns, then copies what the spy holds without emptying it. A second call
    // returns the earlier events too, so a test with several parts clears the spy between them.
    std::vector<Event> delivered()
    {
        scheduler->runDue();
        std::vector<Event> events;
        for (const QList<QVariant>& args : spy)
            events.push_back(args.at(0).value<Event>());
        return events;
    }

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    TurnstileWidgetCoordinator coordinator;
    // The spies must be declared after the coordinator they attach to. They are connected before
    // the constructor's body runs, so the first load request is counted.
    QSignalSpy loads{&coordinator, &TurnstileWidgetCoordinator::loadRequested};
    QSignalSpy stops{&coordinator, &TurnstileWidgetCoordinator::stopRequested};
    QSignalSpy spy{&coordinator, &TurnstileWidgetCoordinator::eventDelivered};
};

TEST_F(TurnstileCoordinatorTest, EventsArriveOnALaterTurn)
{
    ASSERT_EQ(loads.count(), 1);
    pageLoads();
    sink()->postMessage(message({{"type", "ready"}}));
    sink()->postMessage(message({{"type", "success"}, {"token", "t"}}));
    // Both messages are waiting at this point; a single run then delivers them in the order they
    // were posted.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(delivered(), (std::vector<Event>{Event::ready(), Event::success("t")}));
}

TEST_F(TurnstileCoordinatorTest, ReloadsOnlyForANewUrlOrToken)
{
    pageLoads();
    // The token already is "a", so this asks for nothing.
    coordinator.setReloadToken(QStringLiteral("a"));
    scheduler->runDue();
    EXPECT_EQ(loads.count(), 1);
    coordinator.setReloadToken(QStringLiteral("b"));
    scheduler->runDue();
    EXPECT_EQ(loads.count(), 2);
    // Only the query differs, which is enough for a new load.
    coordinator.setUrl(QUrl(QStringLiteral("http://127.0.0.1:9/v1/auth/turnstile/widget?x")));
    scheduler->runDue();
    EXPECT_EQ(loads.count(), 3);
    // URL and token changed together: one load.
    coordinator.setUrl(QUrl(QStringLiteral("http://127.0.0.1:9/v1/auth/turnstile/widget")));
    coordinator.setReloadToken(QStringLiteral("c"));
    // Both setters wait for this turn, so the count goes from 3 to 4, not to 5.
    scheduler->runDue();
    EXPECT_EQ(loads.count(), 4);
}

TEST_F(TurnstileCoordinatorTest, MessagesOfAnEarlierLoadAreDropped)
{
    pageLoads();
    TurnstileMessageSink* old = sink();
    // A success already posted by the old page, then the host reloads.
    old->postMessage(message({{"type", "success"}, {"token", "old"}}));
    // The success was queued before this change and still must not come out: an event counts only
    // while the load it came from is the current one.
    coordinator.setReloadToken(QStringLiteral("b"));
    scheduler->runDue();
    old->postMessage(message({{"type", "expired"}}));
    // The aborted old load reports after the new one was asked for.
    coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadFailed, false, coordinator.url());
    pageLoads();
    // The late failure must neither give an event nor end the new load, so this ready arrives, and
    // arrives alone.
    sink()->postMessage(message({{"type", "ready"}}));
    EXPECT_EQ(delivered(), (std::vector<Event>{Event::ready()}));
}

TEST_F(TurnstileCoordinatorTest, NothingAfterTeardown)
{
    pageLoads();
    sink()->postMessage(message({{"type", "success"}, {"token", "t"}}));
    // Teardown also drops what is already queued: the success was posted before it but not yet
    // delivered.
    coordinator.teardown();
    sink()->postMessage(message({{"type", "expired"}}));
    coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadFailed, false, coordinator.url());
    scheduler->advance(std::chrono::seconds(30));
    EXPECT_TRUE(delivered().empty());
}

TEST_F(TurnstileCoordinatorTest, FailuresAndTheTimeout)
{
    const Event network = Event::failed(QStringLiteral("安全验证加载失败，请检查网络后重试"));
    // A page that cannot be reached.
    coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadStarted, false, coordinator.url());
    coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadFailed, false, coordinator.url());
    EXPECT_EQ(delivered(), std::vector<Event>{network});

    // An HTTP error status is a failed load too.
    spy.clear();
    // Each part needs a new token, since only a change starts another load.
    coordinator.setReloadToken(QStringLiteral("b"));
    scheduler->runDue();
    pageLoads(/*httpError=*/true);
    EXPECT_EQ(delivered(), std::vector<Event>{network});

    // No answer within 20 s: stopped by us, one failure, its stop report ignored.
    spy.clear();
    coordinator.setReloadToken(QStringLiteral("c"));
    scheduler->runDue();
    coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadStarted, false, coordinator.url());
    // The limit is met exactly: nothing at 19,999 ms, the failure at 20,000 ms. No virtual time
    // passes between the load request and LoadStarted, so the test does not tell which of them
    // starts the clock.
    scheduler->advance(std::chrono::milliseconds(19'999));
    EXPECT_TRUE(delivered().empty());
    scheduler->advance(std::chrono::milliseconds(1));
    // This spy is not cleared between the parts, so a count of 1 also shows that the two failed
    // loads above asked for no stop.
    EXPECT_EQ(stops.count(), 1);
    coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadStopped, false, coordinator.url());
    coordinator.loadingChanged(TurnstileWidgetCoordinator::LoadFailed, false, coordinator.url());
    EXPECT_EQ(delivered(), std::vector<Event>{network});

    // A page that loaded in time is not failed later.
    spy.clear();
    coordinator.setReloadToken(QStringLiteral("d"));
    scheduler->runDue();
    pageLoads();
    scheduler->advance(std::chrono::seconds(30));
    EXPECT_TRUE(delivered().empty());
}

TEST_F(TurnstileCoordinatorTest, TheMainFrameStaysOnTheBackendOrigin)
{
    // The main frame must match in scheme, host and port together, while path and query are free.
    // Port 10 fails on the port alone and https on the scheme alone.
    EXPECT_TRUE(coordinator.acceptsNavigation(QUrl(QStringLiteral("http://127.0.0.1:9/v1/auth/turnstile/widget?r=1")), true));
    EXPECT_FALSE(coordinator.acceptsNavigation(QUrl(QStringLiteral("http://127.0.0.1:10/")), true));
    EXPECT_FALSE(coordinator.acceptsNavigation(QUrl(QStringLiteral("https://127.0.0.1:9/")), true));
    EXPECT_FALSE(coordinator.acceptsNavigation(QUrl(QStringLiteral("http://evil.example/")), true));
    EXPECT_FALSE(coordinator.acceptsNavigation(QUrl(QStringLiteral("about:blank")), true));
    // The widget's own frames may come from elsewhere.
    EXPECT_TRUE(coordinator.acceptsNavigation(QUrl(QStringLiteral("https://challenges.example/")), false));
}

} // namespace
