/*
 * Drives a running test server over HTTP and checks what a client sees on its streams and replies
 * when they are cut, paced, delayed, hung or refused. A test first prepares the server through
 * server(): an account, a policy, or a script tied to a method and path. It then sends the request
 * that the script is meant for and looks at the status, the body and how the connection ended.
 * Scripts and policies must be in place before the request they affect. Events are pushed once the
 * server counts the stream as open, so the waits between steps are part of the test logic.
 */
#include "DevServer.h"
#include "LoopbackServer.h"
#include "TestClient.h"
#include "TestPatience.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
using namespace devserver_test;

// Adds the two steps the event stream tests share: getting a session, and opening a stream that
// the server already knows about.
class DevServerStreamTest : public ServerTest {
protected:
    // A fresh account with one signed-in session.
    static DevServer::Session signedIn(const QString& email)
    {
        server().createAccount(email, QStringLiteral("pw"));
        return server().signIn(email, QStringLiteral("install-1"));
    }

    // Starts the request, then waits until the server counts an open stream for this email, so
    // that an event pushed right after the return has a stream to go to. The count is per account,
    // not per reader: if an earlier stream of the same account is still open, the wait passes at
    // once and proves nothing about the new one. The returned reader owns the request's side of
    // the stream, so keep it alive while events are expected.
    std::unique_ptr<StreamReader> openEvents(Client& client, const QString& token, const QString& email)
    {
        QNetworkRequest request = client.request(QStringLiteral("/v1/app/events"), token);
        request.setRawHeader("Accept", "text/event-stream");
        auto reader = std::make_unique<StreamReader>(client.nam(), request);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server().openEventStreams(email) > 0; }, kTestPatienceMs));
        return reader;
    }
};

// Finds the first event of the given type in a raw stream body and parses its data line as a JSON
// object. It splits on line feeds, so a body that ends its lines with a bare carriage return gives
// no match. One data line is read, so JSON spread over several data lines does not parse.
QJsonObject eventData(const QByteArray& body, const QByteArray& type)
{
    // The data line that follows "event: <type>".
    const QList<QByteArray> lines = body.split('\n');
    // The bound i + 1 keeps the look at the following line inside the list, and an empty body runs
    // the loop zero times. trimmed() drops a carriage return left over from a CRLF ending.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].trimmed() == "event: " + type && lines[i + 1].startsWith("data: "))
            return QJsonDocument::fromJson(lines[i + 1].mid(6)).object();
    // With no match, the empty object makes value("type").toString() an empty string, so the
    // callers' comparisons fail instead of crashing.
    return {};
}

TEST_F(DevServerStreamTest, EventStreamDeliversPushedEventsAndKeepAlives)
{
    Client client(server());
    const auto session = signedIn(QStringLiteral("events@example.com"));
    // Set before the stream opens, so a keep-alive comes within the test's patience.
    server().setKeepAlive(50);
    auto events = openEvents(client, session.accessToken, QStringLiteral("events@example.com"));
    EXPECT_TRUE(events->waitFor(": keep-alive\n\n")) << "a comment line then a blank line";
    EXPECT_EQ(events->status(), 200);

    // The return value is the number of streams reached: 1 here, and 0 below for an account that
    // has no stream open.
    EXPECT_EQ(server().pushEvent(QStringLiteral("events@example.com"), QStringLiteral("account_status_updated")), 1);
    ASSERT_TRUE(events->waitFor("event: account_status_updated\ndata: "));
    // The event may arrive in pieces. Waiting for the closing brace and the blank line makes sure
    // the JSON is whole before eventData parses it.
    EXPECT_TRUE(events->waitFor("}\n\n"));
    const QJsonObject data = eventData(events->body, "account_status_updated");
    EXPECT_EQ(data.value("type").toString(), QStringLiteral("account_status_updated"));
    EXPECT_TRUE(data.value("sentAt").isString());
    EXPECT_FALSE(events->finished);
    // Ends the 50 ms interval, which was needed just for the check above.
    server().setKeepAlive(15000);

    // Another account's events do not reach this stream.
    server().createAccount(QStringLiteral("other@example.com"), QStringLiteral("pw"));
    EXPECT_EQ(server().pushEvent(QStringLiteral("other@example.com"), QStringLiteral("account_status_updated")), 0);

    // Without a valid token the stream is refused like any request.
    QNetworkRequest refused = client.request(QStringLiteral("/v1/app/events"), QStringLiteral("at-unknown"));
    const Reply unauthorized = client.run(client.nam().get(refused));
    EXPECT_EQ(unauthorized.status, 401);
}

TEST_F(DevServerStreamTest, NewSignInRevokesTheOldSessionOnItsStream)
{
    Client client(server());
    const QString email = QStringLiteral("single@example.com");
    const auto first = signedIn(email);
    auto events = openEvents(client, first.accessToken, email);

    // A different installation makes the next login count as another device. The first stream is
    // already open, so it can receive the revocation.
    client.installId = QStringLiteral("install-2");
    client.login(email, QStringLiteral("pw"));
    ASSERT_TRUE(events->waitFinished());
    EXPECT_EQ(events->error, QNetworkReply::NoError) << "the server ends the stream cleanly";
    const QJsonObject revoked = eventData(events->body, "session_revoked");
    EXPECT_EQ(revoked.value("type").toString(), QStringLiteral("session_revoked"));
    EXPECT_EQ(revoked.value("reason").toString(), QStringLiteral("single_device_policy"));
    EXPECT_TRUE(revoked.value("sessionID").isString());

    // With the policy off, both sessions stay.
    server().setAuthPolicy(QJsonObject{{"singleDeviceSessions", false}});
    const QString second = client.login(email, QStringLiteral("pw")).value("accessToken").toString();
    const QString third = client.login(email, QStringLiteral("pw")).value("accessToken").toString();
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), second).status, 200);
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), third).status, 200);
}

TEST_F(DevServerStreamTest, PasswordResetRevokesSessionsAndDeletionEndsTheAccount)
{
    Client client(server());
    const QString email = QStringLiteral("reset@example.com");
    const auto session = signedIn(email);
    auto events = openEvents(client, session.accessToken, email);

    // The reset takes two requests: the first creates a challenge, and the second must carry that
    // challenge's id and code. The code is read straight from the server, in place of a delivered
    // message.
    QJsonObject send = client.clientFields();
    send.insert("email", email);
    send.insert("purpose", "password_reset");
    ASSERT_EQ(client.post(QStringLiteral("/v1/auth/verification/send"), send).status, 200);
    const auto code = server().verificationCode(email, QStringLiteral("password_reset"));
    ASSERT_TRUE(code.has_value());
    QJsonObject reset = client.clientFields();
    reset.insert("email", email);
    reset.insert("challenge_id", code->challengeId);
    reset.insert("verification_code", code->code);
    reset.insert("new_password", "new-pw");
    const Reply done = client.post(QStringLiteral("/v1/auth/password/reset"), reset);
    // Any 2xx status is accepted, so the test does not depend on whether the reply has a body.
    EXPECT_GE(done.status, 200);
    EXPECT_LT(done.status, 300);
    ASSERT_TRUE(events->waitFinished());
    EXPECT_EQ(eventData(events->body, "session_revoked").value("reason").toString(), QStringLiteral("password_reset"));
    // The old access token is refused with a message saying that this device's session is no
    // longer valid.
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), session.accessToken).detail(), QStringLiteral("当前设备会话已失效"));
    QJsonObject oldLogin = client.clientFields();
    oldLogin.insert("email", email);
    oldLogin.insert("password", "pw");
    EXPECT_EQ(client.post(QStringLiteral("/v1/auth/login"), oldLogin).status, 401);

    // The reset ended the old session, so the deletion part needs a new one, signed in with the
    // new password.
    const QString fresh = client.login(email, QStringLiteral("new-pw")).value("accessToken").toString();
    auto second = openEvents(client, fresh, email);
    server().deleteAccount(email);
    ASSERT_TRUE(second->waitFinished());
    // The body is read after the stream has finished, so this also shows that the deletion notice
    // was sent before the close.
    EXPECT_EQ(eventData(second->body, "account_deleted").value("type").toString(), QStringLiteral("account_deleted"));
    EXPECT_EQ(client.get(QStringLiteral("/v1/app/bootstrap"), fresh).status, 401);
}

TEST_F(DevServerStreamTest, EventStreamCutsAsScripted)
{
    Client client(server());
    const QString email = QStringLiteral("cut@example.com");
    const auto session = signedIn(email);

    // Pairs a way of ending the stream with whether the client should see a network error.
    struct Case {
        const char* then;
        bool broken;
    };
    for (const Case c : {Case{"drop", true}, Case{"end", false}, Case{"midline", true}}) {
        SCOPED_TRACE(c.then);
        DevServer::StreamCut cut;
        // Two events are pushed below and the cut comes after one: account_status_updated must
        // arrive and account_deleted must not.
        cut.afterEvents = 1;
        cut.then = QString::fromLatin1(c.then);
        // Scripted before openEvents, because the cut applies to the request that opens the
        // stream. It is set again on every pass, as each pass opens a new stream.
        server().scriptStream(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), cut);
        auto events = openEvents(client, session.accessToken, email);
        server().pushEvent(email, QStringLiteral("account_status_updated"));
        server().pushEvent(email, QStringLiteral("account_deleted"));
        ASSERT_TRUE(events->waitFinished());
        // For "end" the error is NoError, so the left side is false and matches broken = false.
        // "drop" and "midline" must both give some error.
        EXPECT_EQ(events->error != QNetworkReply::NoError, c.broken);
        EXPECT_TRUE(events->body.contains("event: account_status_updated"));
        EXPECT_FALSE(events->body.contains("event: account_deleted"));
        if (QByteArray(c.then) == "midline") {
            EXPECT_FALSE(events->body.endsWith('\n')) << "the cut leaves half a line";
        }
    }
}

TEST_F(DevServerStreamTest, LineEndingsAndRawEventData)
{
    Client client(server());
    const QString email = QStringLiteral("crlf@example.com");
    const auto session = signedIn(email);
    DevServer::StreamCut cut;
    cut.splitCrLf = true;
    server().scriptStream(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), cut);
    auto events = openEvents(client, session.accessToken, email);
    // The line break inside the payload cannot be sent as it is, since it would end the data
    // field. The payload goes out as two data lines, which a reader joins again with a line feed.
    server().pushRawEvent(email, QStringLiteral("session_revoked"), QStringLiteral("{\"type\":\"\",\n\"reason\":\"password_reset\"}"));
    ASSERT_TRUE(events->waitFor("event: session_revoked\r\ndata: {\"type\":\"\",\r\ndata: \"reason\":\"password_reset\"}\r\n\r\n"));
    EXPECT_GE(events->reads.size(), 2) << "the event came in several writes";

    DevServer::StreamCut bare;
    bare.lineEnding = QStringLiteral("cr");
    server().scriptStream(QStringLiteral("GET"), QStringLiteral("/v1/app/events"), bare);
    events->abort();
    // openEvents accepts a count above zero, so the aborted stream has to be gone first. Otherwise
    // it would return before the second stream was open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().openEventStreams(email) == 0; }, kTestPatienceMs));
    auto second = openEvents(client, session.accessToken, email);
    // The bytes ff fe are not valid UTF-8. They must come through unchanged, which is why the
    // payload is passed as bytes and not as a QString.
    server().pushRawEventBytes(email, QStringLiteral("account_status_updated"), QByteArray("{\"type\":\"\xff\xfe\"}"));
    EXPECT_TRUE(second->waitFor("event: account_status_updated\rdata: {\"type\":\"\xff\xfe\"}\r\r"));
}

TEST_F(DevServerStreamTest, AnswerStreamCutsAndPacing)
{
    Client client(server());
    const auto session = signedIn(QStringLiteral("answers@example.com"));
    const QString path = QStringLiteral("/v1/llm/answer/stream");
    const QJsonObject body = answerRequest(QStringLiteral("Explain gradient descent"));

    // A clean end after two events looks like success at the network level. The missing [DONE]
    // marker is what tells a client that the answer is incomplete.
    DevServer::StreamCut end;
    end.afterEvents = 2;
    end.then = QStringLiteral("end");
    server().scriptStream(QStringLiteral("POST"), path, end);
    const Reply ended = client.post(path, body, session.accessToken);
    EXPECT_EQ(ended.error, QNetworkReply::NoError);
    EXPECT_EQ(dataLines(ended.body).size(), 2);
    EXPECT_FALSE(ended.body.contains("[DONE]"));

    DevServer::StreamCut midline;
    midline.afterEvents = 2;
    midline.then = QStringLiteral("midline");
    server().scriptStream(QStringLiteral("POST"), path, midline);
    Client fresh(server());
    const Reply half = fresh.post(path, body, session.accessToken);
    EXPECT_NE(half.error, QNetworkReply::NoError) << half.body.constData() << " reads " << half.reads.size();
    EXPECT_FALSE(half.body.endsWith('\n'));

    // A silent stream: open, two events, then nothing until the client gives up.
    DevServer::StreamCut hang;
    hang.afterEvents = 2;
    hang.then = QStringLiteral("hang");
    server().scriptStream(QStringLiteral("POST"), path, hang);
    QNetworkRequest request = client.request(path, session.accessToken);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    StreamReader silent(client.nam(), request, QJsonDocument(body).toJson(QJsonDocument::Compact), true);
    // Two events received prove that the silent request has taken the hang script, so the script
    // set next is left for the second stream.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dataLines(silent.body).size() == 2; }, kTestPatienceMs));
    // A stream started after it, cut cleanly after the same two events, has
    // ended: whatever the server would have written after the silent one's
    // two events has come by then.
    DevServer::StreamCut after = end;
    server().scriptStream(QStringLiteral("POST"), path, after);
    StreamReader barrier(client.nam(), request, QJsonDocument(body).toJson(QJsonDocument::Compact), true);
    ASSERT_TRUE(barrier.waitFinished());
    EXPECT_EQ(dataLines(barrier.body).size(), 2);
    ASSERT_TRUE(roundTrip());
    EXPECT_FALSE(silent.finished);
    EXPECT_EQ(dataLines(silent.body).size(), 2);
    silent.abort();

    // Pace: chunks arrive spread out, not in one write.
    DevServer::StreamCut paced;
    paced.paceMs = 30;
    server().scriptStream(QStringLiteral("POST"), path, paced);
    QElapsedTimer clock;
    clock.start();
    const Reply slow = client.post(path, answerRequest(QStringLiteral("Why?"), QStringLiteral("concise")), session.accessToken);
    // With n data lines there are n - 1 gaps of 30 ms: five lines need at least 120 ms. The first
    // line is not counted, as it need not wait.
    EXPECT_GE(clock.elapsed(), 30 * (dataLines(slow.body).size() - 1));
    EXPECT_GT(slow.reads.size(), 1);
}

TEST_F(DevServerStreamTest, ScriptedDelayHangStatusAndRawBodies)
{
    Client client(server());
    const QString path = QStringLiteral("/v1/app/public-config");

    server().scriptDelay(QStringLiteral("GET"), path, 300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client.get(path).status, 200);
    EXPECT_GE(clock.elapsed(), 300);

    server().scriptHang(QStringLiteral("GET"), path);
    // The path was already requested above. Clearing the log lets the wait below count the hung
    // request alone.
    server().clearRequests();
    StreamReader hung(client.nam(), client.request(path));
    // The hung request must reach the server before the next get, or that get could take the hang
    // script instead.
    ASSERT_TRUE(spinUntil([&] { return server().requests(path).size() == 1; }));
    // The server answers the same path again once it has taken the hung
    // request: an answer to that one would have come first.
    EXPECT_EQ(client.get(path).status, 200);
    ASSERT_TRUE(roundTrip());
    EXPECT_FALSE(hung.finished);
    hung.abort();

    DevServer::Script invalid;
    invalid.method = QStringLiteral("GET");
    invalid.path = path;
    invalid.status = 200;
    // The byte c3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it.
    // The body is therefore invalid UTF-8, and the comparison is made on raw bytes.
    invalid.body = QByteArray("{\"appEnvironment\":\"\xc3\x28\"}");
    server().script(invalid);
    EXPECT_EQ(client.get(path).body, *invalid.body);

    server().scriptStatus(QStringLiteral("GET"), path, 503);
    const Reply unavailable = client.get(path);
    EXPECT_EQ(unavailable.status, 503);
    EXPECT_TRUE(unavailable.body.isEmpty());

    // The "*" stands in for the method, and the 2 is how many requests get this answer: two
    // replies of 500, then the normal 200.
    server().scriptStatus(QStringLiteral("*"), path, 500, QStringLiteral("内部错误"), 2);
    EXPECT_EQ(client.get(path).detail(), QStringLiteral("内部错误"));
    EXPECT_EQ(client.get(path).status, 500);
    EXPECT_EQ(client.get(path).status, 200) << "scripts run out";
}

TEST_F(DevServerStreamTest, TurnstileWidgetTokensGateSignIn)
{
    Client client(server());
    // Trust is kept per installation, so this test uses an id of its own that has not passed the
    // check before.
    client.installId = QStringLiteral("install-turnstile");
    const QString email = QStringLiteral("turnstile@example.com");
    server().createAccount(email, QStringLiteral("pw"));
    server().setAuthPolicy(QJsonObject{{"loginTurnstileEnabled", true}, {"loginTurnstileRequiredForCurrentInstall", true}});
    const QJsonObject before = client.get(QStringLiteral("/v1/app/public-config")).json().value("authPolicy").toObject();
    EXPECT_TRUE(before.value("loginTurnstileRequiredForCurrentInstall").toBool());
    EXPECT_FALSE(before.value("loginTurnstileTrustedForCurrentInstall").toBool());

    QJsonObject login = client.clientFields();
    login.insert("email", email);
    login.insert("password", "pw");
    const Reply missing = client.post(QStringLiteral("/v1/auth/login"), login);
    EXPECT_EQ(missing.status, 403);
    EXPECT_TRUE(missing.detail().contains(QStringLiteral("安全验证")));

    const Reply page = client.get(QStringLiteral("/v1/auth/turnstile/widget"), {}, false);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.contentType.startsWith("text/html"));
    EXPECT_TRUE(page.body.contains("window.webkit.messageHandlers.turnstile"));
    EXPECT_TRUE(page.body.contains("type: \"ready\""));
    const qsizetype at = page.body.indexOf("devturnstile-");
    ASSERT_GE(at, 0);
    // Takes the text from the prefix up to the next double quote, so a page holding
    // "devturnstile-abc" yields devturnstile-abc without the quote.
    const QString token = QString::fromLatin1(page.body.mid(at, page.body.indexOf('"', at) - at));

    // The right prefix is not enough: the server must have issued the token. insert() replaces the
    // value under the same key, so the next line swaps in the real one.
    login.insert("turnstile_token", "devturnstile-forged");
    EXPECT_EQ(client.post(QStringLiteral("/v1/auth/login"), login).status, 403);
    login.insert("turnstile_token", token);
    EXPECT_EQ(client.post(QStringLiteral("/v1/auth/login"), login).status, 200);

    // Passing once makes this installation trusted.
    const QJsonObject after = client.get(QStringLiteral("/v1/app/public-config")).json().value("authPolicy").toObject();
    EXPECT_TRUE(after.value("loginTurnstileTrustedForCurrentInstall").toBool());
    // The policy itself was not changed. The required flag is worked out for the calling
    // installation and drops once that installation is trusted.
    EXPECT_FALSE(after.value("loginTurnstileRequiredForCurrentInstall").toBool());
    // Signing in again without a token shows that the trust is really applied at login, not just
    // reported in the config.
    login.remove("turnstile_token");
    EXPECT_EQ(client.post(QStringLiteral("/v1/auth/login"), login).status, 200);

    server().setTurnstileOutcome(QStringLiteral("expired"));
    const Reply expired = client.get(QStringLiteral("/v1/auth/turnstile/widget"), {}, false);
    // A page scripted to expire carries no token at all, so there is nothing in it that could be
    // used to sign in.
    EXPECT_FALSE(expired.body.contains("devturnstile-"));
    EXPECT_TRUE(expired.body.contains("var outcome = \"expired\""));
}

} // namespace
