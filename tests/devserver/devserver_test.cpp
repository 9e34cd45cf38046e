/*
 * Exercises the development server over real connections and holds it to the statuses, JSON fields
 * and texts the app's clients rely on. Most tests prepare state through server(), such as
 * accounts, sign-ins, policies or scripted failures, then send requests with Client and compare
 * the replies. Where the exact bytes or their timing matter, as with interim answers, chunk sizes
 * and idle connections, a bare QTcpSocket is used instead. Tests on the shared fixture start from
 * a reset server, while the idle test runs a server of its own.
 */
#include "DevServer.h"
#include "TestClient.h"
#include "TestPatience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
using namespace devserver_test;
// Adds nothing to ServerTest but gives these tests a suite name of their own.
class DevServerTest : public ServerTest {};

// Checks the types of the config fields rather than most values, then how the server treats a
// request without client headers and a policy set by the test.
TEST_F(DevServerTest, PublicConfigCarriesPoliciesAndNeedsClientHeaders)
{
    Client client(server());
    const Reply ok = client.get(QStringLiteral("/v1/app/public-config"));
    ASSERT_EQ(ok.status, 200);
    const QJsonObject config = ok.json();
    for (const char* key : {"appEnvironment", "serverTime", "storageBackend"})
        EXPECT_TRUE(config.value(key).isString()) << key;
    EXPECT_TRUE(config.value("featureFlags").toObject().value("postgresReady").isBool());
    const QJsonObject auth = config.value("authPolicy").toObject();
    // Pins the number of policy fields, so adding or removing one on the server fails here until
    // this count is changed too.
    EXPECT_EQ(auth.size(), 7);
    EXPECT_TRUE(config.value("updatePolicy").toObject().value("latestBuild").isDouble());

    // The last argument leaves out the client headers. A validation error carries detail as an
    // array, not a string, so Reply::detail() would be empty here.
    const Reply missing = client.get(QStringLiteral("/v1/app/public-config"), {}, false);
    EXPECT_EQ(missing.status, 422);
    EXPECT_TRUE(missing.json().value("detail").isArray());

    // The policy is given without latestVersion, and the check below expects that key to be absent
    // from the answer rather than filled in.
    server().setUpdatePolicy(QJsonObject{{"latestBuild", 9}, {"minimumRequiredBuild", 5},
                                         {"downloadURL", "https://example.invalid/q.deb"}});
    const QJsonObject update = client.get(QStringLiteral("/v1/app/public-config")).json().value("updatePolicy").toObject();
    EXPECT_EQ(update.value("minimumRequiredBuild").toInt(), 5);
    EXPECT_FALSE(update.contains("latestVersion"));
}

// Walks one account through its whole start: ask for a code, fail with a wrong one, register, fail
// to use the code twice, sign in, read the account, then fail with a wrong password. Each step
// needs the state left by the one before.
TEST_F(DevServerTest, RegisterWithMailedCodeThenSignInAndRestore)
{
    Client client(server());
    // Set before clientFields() is called, so the header and the body name the same install.
    client.installId = QStringLiteral("install-register");
    const QString email = QStringLiteral("new.user@example.com");
    QJsonObject send = client.clientFields();
    send.insert("email", email);
    send.insert("purpose", "register");
    const Reply challenge = client.post(QStringLiteral("/v1/auth/verification/send"), send);
    ASSERT_EQ(challenge.status, 200) << challenge.body.constData();
    EXPECT_TRUE(challenge.json().value("expiresAt").isString());
    EXPECT_TRUE(challenge.json().value("resendAfterSeconds").isDouble());
    // Reads the code from the server object by address and purpose, so the test needs no mailbox.
    // The challenge ID must match the one the client was given.
    const auto code = server().verificationCode(email, QStringLiteral("register"));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->challengeId, challenge.json().value("challengeID").toString());
    EXPECT_EQ(code->code.size(), 6);

    QJsonObject registration = client.clientFields();
    registration.insert("email", email);
    registration.insert("password", "secret-1");
    registration.insert("challenge_id", code->challengeId);
    registration.insert("accepted_terms", true);
    // Picks a code sure to differ from the real one: 000000 normally, or 111111 if the real code
    // happens to be 000000.
    registration.insert("verification_code", code->code == "000000" ? "111111" : "000000");
    const Reply wrongCode = client.post(QStringLiteral("/v1/auth/register"), registration);
    EXPECT_EQ(wrongCode.status, 400);
    EXPECT_FALSE(wrongCode.detail().isEmpty());

    // Only the code changes; the challenge is the same, so one wrong try must not use it up.
    registration.insert("verification_code", code->code);
    const Reply registered = client.post(QStringLiteral("/v1/auth/register"), registration);
    ASSERT_EQ(registered.status, 200) << registered.body.constData();
    const QJsonObject session = registered.json();
    EXPECT_EQ(session.value("account").toObject().value("email").toString(), email);
    EXPECT_FALSE(session.value("account").toObject().contains("displayName"));

    // Sends exactly the body that has just succeeded.
    const Reply reused = client.post(QStringLiteral("/v1/auth/register"), registration);
    EXPECT_EQ(reused.status, 400) << "a code works once";

    const QString access = client.login(email, QStringLiteral("secret-1")).value("accessToken").toString();
    const Reply me = client.get(QStringLiteral("/v1/auth/me"), access);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json().value("email").toString(), email);
    const Reply bootstrap = client.get(QStringLiteral("/v1/app/bootstrap"), access);
    ASSERT_EQ(bootstrap.status, 200);
    EXPECT_TRUE(bootstrap.json().value("config").toObject().contains("authPolicy"));

    // Built by hand because client.login() expects a 200 and would fail the test on this refusal.
    QJsonObject bad = client.clientFields();
    bad.insert("email", email);
    bad.insert("password", "wrong");
    const Reply refused = client.post(QStringLiteral("/v1/auth/login"), bad);
    EXPECT_EQ(refused.status, 401);
    EXPECT_FALSE(refused.detail().isEmpty());
}

// Follows one account through a chain of sessions, each ended in a different way. The status is
// 401 for each ended token, so the detail text is what tells the client why.
TEST_F(DevServerTest, RefreshRotatesTokensAndSessionEndsMapToTheirTexts)
{
    Client client(server());
    const QString email = QStringLiteral("rotate@example.com");
    server().createAccount(email, QStringLiteral("pw"));
    const QJsonObject first = client.login(email, QStringLiteral("pw"));
    const QString access = first.value("accessToken").toString();
    const QString refreshToken = first.value("refreshToken").toString();

    const Reply renewed = client.post(QStringLiteral("/v1/auth/refresh"), QJsonObject{{"refresh_token", refreshToken}});
    ASSERT_EQ(renewed.status, 200);
    const QString newAccess = renewed.json().value("accessToken").toString();
    // A refresh replaces both tokens, and the old pair stops working: the old access token gets
    // 401 at once, and the old refresh token cannot be used again.
    EXPECT_NE(newAccess, access);
    EXPECT_NE(renewed.json().value("refreshToken").toString(), refreshToken);
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), access).status, 401);
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), newAccess).status, 200);
    const Reply staleRefresh = client.post(QStringLiteral("/v1/auth/refresh"), QJsonObject{{"refresh_token", refreshToken}});
    EXPECT_EQ(staleRefresh.status, 401);
    EXPECT_EQ(staleRefresh.detail(), QStringLiteral("refresh token 已失效"));

    // A second sign-in replaces the first under the single-device policy.
    const QString second = client.login(email, QStringLiteral("pw")).value("accessToken").toString();
    // newAccess was still good a moment ago, so this 401 comes from the second sign-in alone.
    const Reply replaced = client.get(QStringLiteral("/v1/app/bootstrap"), newAccess);
    EXPECT_EQ(replaced.status, 401);
    EXPECT_EQ(replaced.detail(), QStringLiteral("登录状态已被新的设备会话替换"));

    // The reason handed to revokeSessions decides the text: admin_status_changed speaks of the
    // session's version, while admin_revoked below speaks of the session itself.
    server().revokeSessions(email, QStringLiteral("admin_status_changed"));
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), second).detail(), QStringLiteral("当前设备会话版本已失效"));
    // The second session is already ended, so a fresh one is needed to see the other reason's
    // text.
    const QString third = client.login(email, QStringLiteral("pw")).value("accessToken").toString();
    server().revokeSessions(email, QStringLiteral("admin_revoked"));
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), third).detail(), QStringLiteral("当前设备会话已失效"));
}

TEST_F(DevServerTest, FeedbackAndFaultReportsAreValidated)
{
    Client client(server());
    server().createAccount(QStringLiteral("fb@example.com"), QStringLiteral("pw"));
    // Takes a token straight from the server object, which keeps the login route out of a test
    // that is not about it.
    const QString token = server().signIn(QStringLiteral("fb@example.com")).accessToken;
    QJsonObject feedback{{"feedback_id", "5f0c1f8e-0000-4000-8000-000000000001"}, {"message", "很好用"},
                         {"include_log", false}, {"install_id", "install-1"}, {"platform", "linux"}};
    const Reply accepted = client.post(QStringLiteral("/v1/client/feedback"), feedback, token);
    ASSERT_EQ(accepted.status, 200) << accepted.body.constData();
    EXPECT_EQ(accepted.json().value("feedbackID").toString(), feedback.value("feedback_id").toString());
    EXPECT_TRUE(accepted.json().value("notificationQueued").isBool());
    // The same valid body without a token: the missing sign-in is the only cause of the 401.
    EXPECT_EQ(client.post(QStringLiteral("/v1/client/feedback"), feedback).status, 401);
    // A string where a boolean belongs. Wrong types and unparsable JSON both give 422, not 400.
    feedback.insert("include_log", "yes");
    EXPECT_EQ(client.post(QStringLiteral("/v1/client/feedback"), feedback, token).status, 422);
    EXPECT_EQ(client.postRaw(QStringLiteral("/v1/client/feedback"), "{not json", token).status, 422);
    // Makes the body valid again, so that the missing content type is the only thing wrong with
    // the next request.
    feedback.insert("include_log", true);
    // request() sets no content type, unlike postRaw(), so the post goes through nam() directly.
    QNetworkRequest untyped = client.request(QStringLiteral("/v1/client/feedback"), token);
    const Reply noType = client.run(client.nam().post(untyped, QJsonDocument(feedback).toJson()));
    EXPECT_EQ(noType.status, 422) << "a body without its JSON content type";

    QJsonObject report{{"report_id", "r1"}, {"event_type", "handled_failure"}, {"severity", "error"},
                       {"category", "auth-login"}, {"title", "t"}, {"summary", "s"}, {"fingerprint", QString(64, 'a')},
                       {"occurred_at", "2026-01-01T00:00:00.000Z"}, {"install_id", "i"}, {"platform", "linux"},
                       {"metadata", QJsonObject{{"error", "x"}}}};
    // No client headers and no token: the intake still takes it.
    const Reply taken = client.post(QStringLiteral("/v1/client/fault-reports"), report, {}, false);
    // Any 2xx will do, as the test does not fix which success code the intake uses.
    EXPECT_GE(taken.status, 200);
    EXPECT_LT(taken.status, 300);
    // Removing this one field from a report that was just accepted shows that metadata is
    // required.
    report.remove("metadata");
    const Reply rejected = client.post(QStringLiteral("/v1/client/fault-reports"), report, {}, false);
    EXPECT_EQ(rejected.status, 422);
}

// Sends the same question several times: an equal request must give an equal answer, and a shorter
// answer length must give a shorter text.
TEST_F(DevServerTest, AnswerStreamIsDeterministicAndEndsWithDone)
{
    Client client(server());
    server().createAccount(QStringLiteral("ans@example.com"), QStringLiteral("pw"));
    const QString token = server().signIn(QStringLiteral("ans@example.com")).accessToken;
    const QJsonObject body = answerRequest(QStringLiteral("Why did you choose reinforcement learning?"));
    const Reply first = client.post(QStringLiteral("/v1/llm/answer/stream"), body, token);
    ASSERT_EQ(first.status, 200);
    EXPECT_TRUE(first.contentType.startsWith("text/event-stream"));
    // The end marker must be the last data line, with no event after it.
    EXPECT_EQ(dataLines(first.body).last(), QStringLiteral("[DONE]"));
    const QString text = answerText(first.body);
    EXPECT_TRUE(text.contains(QStringLiteral("reinforcement"))) << text.toStdString();
    // Compares the joined text rather than the raw bodies, so the way the answer is cut into
    // events does not matter.
    EXPECT_EQ(answerText(client.post(QStringLiteral("/v1/llm/answer/stream"), body, token).body), text);
    // Reuses the first question, so the length setting, concise against the default balanced, is
    // the only difference between the two texts.
    const QString concise = answerText(
        client.post(QStringLiteral("/v1/llm/answer/stream"), answerRequest(body.value("current_question").toString(), "concise"), token).body);
    EXPECT_LT(concise.size(), text.size());

    // A pasted link is one long word: the answer quotes its start, so it
    // stays short and streams in a few chunks.
    const QString link = QStringLiteral("https://example.com/") + QString(3000, QLatin1Char('x'));
    const Reply pasted = client.post(QStringLiteral("/v1/llm/answer/stream"), answerRequest(QStringLiteral("Why ") + link), token);
    const QString quoted = answerText(pasted.body);
    EXPECT_TRUE(quoted.contains(QStringLiteral("example.com"))) << quoted.toStdString();
    EXPECT_LT(quoted.size(), 400);
}

// curl asks before sending a large body; the server says go on at once
// rather than letting it wait.
TEST_F(DevServerTest, ExpectContinueGetsAnInterimAnswerBeforeTheBody)
{
    // A bare socket lets the test hold the body back after the headers, which is the situation
    // Expect: 100-continue is for.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server().port());
    ASSERT_TRUE(socket.waitForConnected(kTestPatienceMs));
    const QByteArray body = QJsonDocument(QJsonObject{{"refresh_token", "rt-unknown"}}).toJson(QJsonDocument::Compact);
    // Content-Length announces the body, but only the headers and their closing blank line are
    // sent here.
    socket.write("POST /v1/auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "X-Quillorbit-Platform: linux\r\nX-Quillorbit-Install-ID: i\r\nExpect: 100-continue\r\n"
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    QByteArray received;
    // Stops at the blank line that ends the interim answer, or when nothing more arrives in time.
    while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(kTestPatienceMs))
        received += socket.readAll();
    // An exact match, so no header and no early final answer may come along with the interim one.
    EXPECT_EQ(received, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));

    socket.write(body);
    // Cleared so that the final answer's status line stands at the start of the buffer.
    received.clear();
    // The error body is a small JSON object, so its first closing brace marks its end.
    while (!received.contains("}") && socket.waitForReadyRead(kTestPatienceMs))
        received += socket.readAll();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401 ")) << received.constData();
    // The text speaks of the refresh token, which the server could only judge after reading the
    // body.
    EXPECT_TRUE(received.contains("refresh token")) << "the body was read after the interim answer";
}

// Both routes must build their results from what the request holds: the file name, the number of
// documents and the words of the excerpts have to show up in the answers.
TEST_F(DevServerTest, PreparationAndLectureSummaryFollowTheirRecords)
{
    Client client(server());
    server().createAccount(QStringLiteral("prep@example.com"), QStringLiteral("pw"));
    const QString token = server().signIn(QStringLiteral("prep@example.com")).accessToken;
    const QJsonObject prepare{
        {"mode", "pre"},
        {"uploaded_documents", QJsonArray{QJsonObject{{"file_name", "thesis.pdf"}, {"file_extension", "pdf"},
                                                      {"extracted_text", "Graph neural networks for traffic forecasting."}}}},
        {"supplemental_documents", QJsonArray{}},
        {"user_description", "交通预测"}};
    const Reply prepared = client.post(QStringLiteral("/v1/llm/prepare"), prepare, token);
    ASSERT_EQ(prepared.status, 200) << prepared.body.constData();
    const QJsonObject p = prepared.json();
    EXPECT_EQ(p.value("provider").toString(), QStringLiteral("deepSeek"));
    EXPECT_EQ(p.value("model").toString(), QStringLiteral("deepseek-chat"));
    // One uploaded document and an empty supplemental list give 1.
    EXPECT_EQ(p.value("documentCount").toInt(), 1);
    EXPECT_TRUE(p.value("preparedDigest").toString().contains(QStringLiteral("thesis.pdf")));
    EXPECT_TRUE(QDateTime::fromString(p.value("createdAt").toString(), Qt::ISODate).isValid());

    // A file name is quoted as given, placeholder-like text included.
    QJsonObject oddName = prepare;
    // Only the document list is replaced. %1 is what QString::arg fills in, so a digest that ran
    // the name through arg as a pattern would lose it.
    oddName["uploaded_documents"] = QJsonArray{QJsonObject{
        {"file_name", "report%1.pdf"}, {"file_extension", "pdf"}, {"extracted_text", "Traffic data."}}};
    const Reply odd = client.post(QStringLiteral("/v1/llm/prepare"), oddName, token);
    ASSERT_EQ(odd.status, 200) << odd.body.constData();
    // 13 is the length of the extracted text "Traffic data.", counting the space and the full
    // stop.
    EXPECT_TRUE(odd.json().value("preparedDigest").toString().contains(QStringLiteral("report%1.pdf（13 字）")))
        << qPrintable(odd.json().value("preparedDigest").toString());

    const QJsonObject lecture{{"source_language_name", "英语"}, {"target_language_name", "中文"},
                              {"transcript_excerpt", "Today we study entropy. Remember that entropy always increases. "
                                                     "Entropy measures disorder."},
                              {"translation_excerpt", "今天我们学习熵。"}};
    const Reply summary = client.post(QStringLiteral("/v1/llm/lecture-summary"), lecture, token);
    ASSERT_EQ(summary.status, 200) << summary.body.constData();
    const QJsonObject s = summary.json();
    EXPECT_FALSE(s.value("topic").toString().isEmpty());
    EXPECT_FALSE(s.value("keyPoints").toArray().isEmpty());
    // The excerpt has the word in both spellings, and either one may be chosen as the keyword.
    EXPECT_TRUE(s.value("keywords").toArray().contains(QStringLiteral("entropy")) ||
                s.value("keywords").toArray().contains(QStringLiteral("Entropy")));
    EXPECT_FALSE(s.value("emphasis").toArray().isEmpty());
    QStringList categories;
    for (const QJsonValue& todo : s.value("todos").toArray())
        categories << todo.toObject().value("category").toString();
    EXPECT_EQ(categories, (QStringList{"review", "research", "practice"}));

    // Heard turns whose source text is blank still count for their
    // translation, so an excerpt may come with an empty transcript.
    const QJsonObject translationOnly{{"source_language_name", "英语"}, {"target_language_name", "中文"},
                                      {"transcript_excerpt", ""},
                                      {"translation_excerpt", "今天我们学习熵。请记住熵总是增加。熵衡量无序的程度。"}};
    // With an empty transcript, the key points can only come from the translation.
    const Reply fromTranslation = client.post(QStringLiteral("/v1/llm/lecture-summary"), translationOnly, token);
    ASSERT_EQ(fromTranslation.status, 200) << fromTranslation.body.constData();
    EXPECT_FALSE(fromTranslation.json().value("keyPoints").toArray().isEmpty());
}

// The scripted sequence the client tests rely on: a refused connection, a
// 401 with a chosen text, a stream cut after some events, then normal service;
// every request is recorded with its headers and body.
TEST_F(DevServerTest, ScriptedRefuseUnauthorizedAndDroppedStreamAreRecorded)
{
    Client client(server());
    server().createAccount(QStringLiteral("script@example.com"), QStringLiteral("pw"));
    const QString token = server().signIn(QStringLiteral("script@example.com")).accessToken;
    const QString path = QStringLiteral("/v1/llm/answer/stream");
    // Qt resends a request once when a fresh connection closes before any
    // answer, so the refusal covers both attempts.
    server().scriptRefuse(QStringLiteral("POST"), path, 2);
    // Scripts for one route are used up in the order they were added: the refusals, then this 401,
    // then the cut stream. The posts below must keep that order.
    server().scriptStatus(QStringLiteral("POST"), path, 401, QStringLiteral("登录状态已被新的设备会话替换"));
    DevServer::StreamCut cut;
    // Lets three events through and then drops the connection, well before [DONE].
    cut.afterEvents = 3;
    cut.then = QStringLiteral("drop");
    server().scriptStream(QStringLiteral("POST"), path, cut);

    const QJsonObject body = answerRequest(QStringLiteral("What is overfitting?"));
    const Reply refused = client.post(path, body, token);
    EXPECT_NE(refused.error, QNetworkReply::NoError);
    // No HTTP answer arrived at all, so there is no status to read and it stays 0.
    EXPECT_EQ(refused.status, 0);

    const Reply unauthorized = client.post(path, body, token);
    EXPECT_EQ(unauthorized.status, 401);
    EXPECT_EQ(unauthorized.detail(), QStringLiteral("登录状态已被新的设备会话替换"));

    const Reply dropped = client.post(path, body, token);
    // The status line went out before the cut, so the status alone looks like success and only the
    // transfer error tells the two apart.
    EXPECT_EQ(dropped.status, 200);
    EXPECT_NE(dropped.error, QNetworkReply::NoError) << "a cut stream is a broken transfer";
    EXPECT_EQ(dataLines(dropped.body).size(), 3);

    const Reply normal = client.post(path, body, token);
    EXPECT_EQ(normal.error, QNetworkReply::NoError);
    EXPECT_EQ(dataLines(normal.body).last(), QStringLiteral("[DONE]"));

    const auto recorded = server().requests(path);
    // A lower bound, because the refused post may reach the server twice: with Qt's resend there
    // are 2 + 1 + 1 + 1 = 5 records. Checking it first also keeps the loop from passing on an
    // empty list.
    ASSERT_GE(recorded.size(), 4u);
    for (const auto& r : recorded) {
        EXPECT_EQ(r.method, QStringLiteral("POST"));
        EXPECT_EQ(r.header("Authorization"), QStringLiteral("Bearer ") + token);
        EXPECT_EQ(r.header("X-Quillorbit-Platform"), QStringLiteral("linux"));
        // Holds for the refused attempts too, so the server must read a request in full before it
        // drops the connection.
        EXPECT_EQ(r.json().value("current_question").toString(), QStringLiteral("What is overfitting?"));
    }
}

// Puts an account, a session, a scripted failure, a policy and a recorded request in place,
// resets, and looks for each of them again.
TEST_F(DevServerTest, ResetForgetsAccountsScriptsAndPolicies)
{
    Client client(server());
    server().createAccount(QStringLiteral("gone@example.com"), QStringLiteral("pw"));
    const QString token = server().signIn(QStringLiteral("gone@example.com")).accessToken;
    server().scriptStatus(QStringLiteral("GET"), QStringLiteral("/v1/app/public-config"), 500, std::nullopt, 5);
    server().setAuthPolicy(QJsonObject{{"loginTurnstileEnabled", true}});
    client.get(QStringLiteral("/v1/app/public-config"));

    server().reset();
    // Checked before the next request, which would itself be recorded.
    EXPECT_TRUE(server().requests().empty());
    const Reply config = client.get(QStringLiteral("/v1/app/public-config"));
    // A script that outlived the reset would answer this request with 500.
    ASSERT_EQ(config.status, 200);
    EXPECT_FALSE(config.json().value("authPolicy").toObject().value("loginTurnstileEnabled").toBool());
    EXPECT_EQ(client.get(QStringLiteral("/v1/auth/me"), token).status, 401);
    QJsonObject login = client.clientFields();
    login.insert("email", "gone@example.com");
    login.insert("password", "pw");
    // The password is the right one, so the 401 means that the account itself is gone.
    EXPECT_EQ(client.post(QStringLiteral("/v1/auth/login"), login).status, 401);
}

} // namespace

namespace {

// Reads until the blank line that ends the headers; some of the body may come with it. On a
// timeout or a closed connection it returns what it has, perhaps nothing, and the caller's check
// of the status line then fails.
QByteArray readAnswer(QTcpSocket& socket)
{
    QByteArray received;
    while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(kTestPatienceMs))
        received += socket.readAll();
    return received;
}

} // namespace

// A chunk size near the integer limit must be refused, not added up.
TEST_F(DevServerTest, OversizedChunkIsRefusedWithoutOverflow)
{
    // 7fffffffffffffff is the largest signed 64-bit value, so adding it to the one byte already
    // read would overflow in the first case. The second sends it alone. The third is a size of
    // 2,000 digits whose line never ends.
    for (const QByteArray& sizes : {QByteArray("1\r\na\r\n7fffffffffffffff\r\n"), QByteArray("7fffffffffffffff\r\n"),
                                    QByteArray("1\r\na\r\n") + QByteArray(2000, '1')}) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server().port());
        ASSERT_TRUE(socket.waitForConnected(kTestPatienceMs));
        // No data follows the sizes, so the server has to refuse on the size line alone. No token
        // is sent either, and the answer must still be 400, not 401.
        socket.write("POST /v1/client/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n" + sizes);
        const QByteArray answer = readAnswer(socket);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 ")) << answer.left(200).constData();
    }
    // The server still answers.
    Client client(server());
    EXPECT_EQ(client.get(QStringLiteral("/v1/app/public-config")).status, 200);
}

// The record keeps the latest 1,000 requests with bodies cut at 64 KiB.
TEST_F(DevServerTest, RequestRecordIsBounded)
{
    Client client(server());
    const QByteArray large(200 * 1024, 'x');
    // An unknown path is enough here: the request is recorded even though its answer is 404.
    const Reply big = client.postRaw(QStringLiteral("/v1/nowhere/large"), large);
    EXPECT_EQ(big.status, 404);
    const auto recordedBig = server().requests(QStringLiteral("/v1/nowhere/large"));
    ASSERT_EQ(recordedBig.size(), 1u);
    // Of the 204,800 bytes sent, the first 65,536 are kept, while bodyBytes still gives the full
    // length.
    EXPECT_EQ(recordedBig[0].body, large.left(64 * 1024));
    EXPECT_EQ(recordedBig[0].bodyBytes, large.size());

    // With the large post this makes 1,006 requests, so the oldest six go: the large one and
    // numbers 0 to 4. That leaves 5 at the front and 1004 at the back.
    for (int i = 0; i < 1005; ++i)
        client.get(QStringLiteral("/v1/nowhere/%1").arg(i));
    const auto all = server().requests();
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front().path, QStringLiteral("/v1/nowhere/5"));
    EXPECT_EQ(all.back().path, QStringLiteral("/v1/nowhere/1004"));
}

// A client that sends nothing, or stops half-way through a request, does not
// keep its connection for ever.
TEST(DevServerIdle, SilentConnectionsAreClosed)
{
    // A server of its own, so the short idle limit does not touch the one the other tests share.
    DevServer::Options options;
    options.idleCloseMs = 200;
    DevServer quick(options);
    // First a client that sends nothing, then one whose headers lack the closing blank line, so
    // the request never becomes complete.
    for (const QByteArray& sent : {QByteArray(), QByteArray("GET /v1/app/public-config HTTP/1.1\r\nHost: x\r\n")}) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quick.port());
        ASSERT_TRUE(socket.waitForConnected(kTestPatienceMs));
        socket.write(sent);
        // The state is looked at first because waitForDisconnected() returns false on a socket
        // that is already closed.
        EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(kTestPatienceMs))
            << sent.constData();
    }
    // After an answer, an idle keep-alive connection goes the same way.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quick.port());
    ASSERT_TRUE(socket.waitForConnected(kTestPatienceMs));
    // HTTP/1.1 keeps a connection open unless told otherwise, and no Connection header is sent, so
    // the close awaited below comes from the idle limit.
    socket.write("GET /v1/nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(readAnswer(socket).startsWith("HTTP/1.1 404 "));
    EXPECT_TRUE(socket.waitForDisconnected(kTestPatienceMs));
}
