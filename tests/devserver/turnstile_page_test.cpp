// Runs the widget page's own script against a stand-in of the app's bridge,
// with timers run in virtual time, to see the messages it posts.
#include "DevServer.h"
#include "TestClient.h"

#include <QJSEngine>
#include <QJSValue>

#include <gtest/gtest.h>

namespace {
using namespace devserver_test;

// What the page finds in the app's web view: the message bridge (present at
// once, or only after `bridgeAfterTimers` timer turns), a label element and
// setTimeout. Timers run in the order they fall due.
constexpr const char* pageHost = R"(
var posted = [];
var timers = [];
var now = 0;
var bridge = { messageHandlers: { turnstile: { postMessage: function (m) { posted.push(JSON.stringify(m)); } } } };
var window = {};
var document = { getElementById: function () { return { textContent: "" }; } };
function setTimeout(fn, ms) { timers.push({ fn: fn, at: now + (ms || 0), seq: timers.length + now * 1000 }); }
function runTimers(bridgeAfterTimers) {
  var turns = 0;
  if (bridgeAfterTimers === 0) window.webkit = bridge;
  while (timers.length && turns < 1000) {
    timers.sort(function (a, b) { return a.at - b.at || a.seq - b.seq; });
    var t = timers.shift();
    now = t.at;
    t.fn();
    if (++turns === bridgeAfterTimers) window.webkit = bridge;
  }
  return posted;
}
)";

QStringList postedMessages(const QByteArray& page, int bridgeAfterTimers)
{
    const qsizetype start = page.indexOf("<script>");
    const qsizetype end = page.indexOf("</script>");
    EXPECT_GE(start, 0);
    EXPECT_GT(end, start);
    const QString script = QString::fromUtf8(page.mid(start + 8, end - start - 8));
    QJSEngine engine;
    QJSValue result = engine.evaluate(QString::fromLatin1(pageHost));
    EXPECT_FALSE(result.isError()) << result.toString().toStdString();
    result = engine.evaluate(script);
    EXPECT_FALSE(result.isError()) << result.toString().toStdString();
    result = engine.globalObject().property(QStringLiteral("runTimers")).call({QJSValue(bridgeAfterTimers)});
    EXPECT_FALSE(result.isError()) << result.toString().toStdString();
    return result.toVariant().toStringList();
}

class TurnstilePageTest : public ServerTest {};

TEST_F(TurnstilePageTest, PostsReadyThenTheScriptedOutcome)
{
    Client client(server());
    struct Case {
        const char* outcome;
        int bridgeAfterTimers; // 0: the bridge is there when the page runs
        QStringList expected;  // messages; "TOKEN" stands for a minted token
    };
    const QString ready = QStringLiteral("{\"type\":\"ready\"}");
    const std::vector<Case> cases = {
        {"success", 0, {ready, QStringLiteral("TOKEN")}},
        {"success", 5, {ready, QStringLiteral("TOKEN")}}, // the bridge comes late
        {"blank", 0, {ready, QStringLiteral("{\"type\":\"success\",\"token\":\"   \"}")}},
        {"expired", 0, {ready, QStringLiteral("{\"type\":\"expired\"}")}},
        {"error", 0, {ready, QStringLiteral("{\"type\":\"error\",\"message\":\"challenge failed\"}")}},
        {"none", 0, {ready}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + " bridge after " + std::to_string(c.bridgeAfterTimers));
        server().setTurnstileOutcome(QString::fromLatin1(c.outcome), 300);
        const Reply page = client.get(QStringLiteral("/v1/auth/turnstile/widget"), {}, false);
        ASSERT_EQ(page.status, 200);
        const QStringList posted = postedMessages(page.body, c.bridgeAfterTimers);
        ASSERT_EQ(posted.size(), c.expected.size()) << posted.join(u' ').toStdString();
        for (qsizetype i = 0; i < posted.size(); ++i) {
            if (c.expected[i] != QLatin1String("TOKEN")) {
                EXPECT_EQ(posted[i], c.expected[i]);
                continue;
            }
            const QJsonObject success = QJsonDocument::fromJson(posted[i].toUtf8()).object();
            EXPECT_EQ(success.value("type").toString(), QStringLiteral("success"));
            EXPECT_TRUE(success.value("token").toString().startsWith(QStringLiteral("devturnstile-")));
        }
    }
}

// The token the page posts is the one the sign-in accepts, once.
TEST_F(TurnstilePageTest, PostedTokenPassesTheSignInCheckOnce)
{
    Client client(server());
    client.installId = QStringLiteral("install-page");
    server().createAccount(QStringLiteral("page@example.com"), QStringLiteral("pw"));
    server().setAuthPolicy(QJsonObject{{"loginTurnstileEnabled", true}, {"loginTurnstileRequiredForCurrentInstall", true}});
    const QStringList posted = postedMessages(client.get(QStringLiteral("/v1/auth/turnstile/widget"), {}, false).body, 0);
    ASSERT_EQ(posted.size(), 2);
    const QString token = QJsonDocument::fromJson(posted[1].toUtf8()).object().value("token").toString();

    QJsonObject login = client.clientFields();
    login.insert("email", "page@example.com");
    login.insert("password", "pw");
    login.insert("turnstile_token", token);
    // Another installation cannot spend it after this one did.
    EXPECT_EQ(client.post(QStringLiteral("/v1/auth/login"), login).status, 200);
    client.installId = QStringLiteral("install-other");
    login.insert("install_id", client.installId);
    EXPECT_EQ(client.post(QStringLiteral("/v1/auth/login"), login).status, 403);
}

} // namespace
