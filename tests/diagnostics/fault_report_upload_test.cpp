#include "FaultReportRig.h"
#include "LoopbackServer.h"

#include "DevServer.h"
#include "TempAppPaths.h"
#include "models/Authentication.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

const QString intakePath = QStringLiteral("/v1/client/fault-reports");

class FaultReportUpload : public TempAppPathsTest {
protected:
    FaultReportRig& rig(const QString& baseURL)
    {
        m_rig = std::make_unique<FaultReportRig>(root() + QStringLiteral("/rig%1").arg(++m_count), baseURL);
        return *m_rig;
    }
    std::vector<DevServer::RecordedRequest> intake() const { return server.requests(intakePath); }
    static void storeSession(FaultReportRig& r, const QString& accessToken)
    {
        AuthSession session;
        session.accessToken = accessToken;
        session.refreshToken = QStringLiteral("refresh-456");
        session.account.id = QStringLiteral("u1");
        session.account.email = QStringLiteral("s@example.com");
        r.sessions.save(session);
    }

    DevServer server;

private:
    std::unique_ptr<FaultReportRig> m_rig;
    int m_count = 0;
};

// Answers one request with headers and then body bytes only when told, so a
// response can make progress without ever finishing.
class TrickleServer : public QObject {
public:
    TrickleServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_request += m_socket->readAll(); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    bool gotRequest() const { return m_request.contains("\r\n\r\n{"); }
    void send(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    void close() { m_socket->disconnectFromHost(); }

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_request;
};

} // namespace

TEST_F(FaultReportUpload, StatusDecidesWhetherTheReportStays)
{
    const struct {
        int status; // 0: the server's own answer (202)
        bool removed;
    } cases[] = {{0, true}, {200, true}, {299, true}, {300, false}, {401, false}, {404, false}, {422, false}, {500, false}};
    FaultReportRig& r = rig(server.baseUrlText());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        r.writeQueue({FaultReportRig::report(QStringLiteral("report-%1").arg(c.status))});
        if (c.status)
            server.scriptStatus(QStringLiteral("POST"), intakePath, c.status);
        FaultReportRig::run(r.service->flushPendingReports());
        const auto queue = r.queue();
        if (c.removed) {
            EXPECT_TRUE(queue.empty());
            EXPECT_TRUE(r.logText().contains(QStringLiteral("[fault-report] upload succeeded reportID=report-%1 fingerprint=").arg(c.status)));
        } else {
            ASSERT_EQ(queue.size(), 1u);
            EXPECT_EQ(queue[0].attemptCount, 1);
            EXPECT_EQ(queue[0].lastAttemptAt, r.nowText());
            EXPECT_TRUE(r.logText().contains(QStringLiteral("upload failed status=%1 reportID=report-%1").arg(c.status)));
        }
        QFile::remove(r.service->queueFilePath());
    }
    EXPECT_EQ(intake().size(), std::size(cases));
}

TEST_F(FaultReportUpload, HeadersAndBody)
{
    // Blanks around the base URL and a trailing slash are fine.
    FaultReportRig& r = rig(QStringLiteral("  ") + server.baseUrlText() + QStringLiteral("/ \n"));
    QueuedFaultReport report = FaultReportRig::report(QStringLiteral("no-session"));
    report.attemptCount = 3;
    report.payload.metadata.insert(QStringLiteral("error"), QStringLiteral("timeout"));
    r.writeQueue({report});
    FaultReportRig::run(r.service->flushPendingReports());

    storeSession(r, QStringLiteral("access-123"));
    r.writeQueue({FaultReportRig::report(QStringLiteral("with-session"))});
    FaultReportRig::run(r.service->flushPendingReports());

    const auto requests = intake();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.header("content-type"), QStringLiteral("application/json"));
        EXPECT_EQ(request.header("accept"), QStringLiteral("application/json"));
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
            EXPECT_FALSE(it.key().startsWith(QStringLiteral("x-quillorbit"))) << it.key().toStdString();
    }
    EXPECT_FALSE(requests[0].hasHeader("authorization"));
    EXPECT_EQ(requests[1].header("authorization"), QStringLiteral("Bearer access-123"));

    QJsonObject expected = QJsonDocument::fromJson(Json::encode(report.payload)).object();
    EXPECT_EQ(requests[0].json(), expected);
    EXPECT_FALSE(requests[0].json().contains("attempt_count"));
    EXPECT_TRUE(r.queue().empty());
}

// No token, key or password of a report's texts reaches the queue file or the
// intake, also from a report an earlier version queued unredacted.
TEST_F(FaultReportUpload, SecretsInAReportNeverLeaveTheMachine)
{
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl");
    const QStringList secrets{jwt, QStringLiteral("eyJhbGci"), QStringLiteral("OiJIUzI1NiJ9"), QStringLiteral("acc-789"),
                              QStringLiteral("ref-456"), QStringLiteral("hunter2"), QStringLiteral("sk-live42"),
                              QStringLiteral("k-999")};
    const auto leaked = [&secrets](const QByteArray& bytes) {
        QStringList found;
        for (const QString& secret : secrets)
            if (bytes.contains(secret.toUtf8()))
                found.append(secret);
        return found.join(QLatin1Char(' ')).toStdString();
    };

    FaultReportRig& r = rig(server.baseUrlText());
    server.scriptStatus(QStringLiteral("POST"), intakePath, 500);
    const QString summary = QStringLiteral("请求失败 Authorization: Bearer ") + jwt
        + QStringLiteral("\n响应 {\"accessToken\": \"acc-789\", \"refreshToken\":\"ref-456\"}\n"
                         "表单 email=a@b.c&password=hunter2 key sk-live42\nBearer eyJhbGci\nOiJIUzI1NiJ9 断开");
    const QMap<QString, QString> metadata{
        {QStringLiteral("response"), QStringLiteral(R"({"access_token":"acc-789","token_type":"bearer"})")},
        {QStringLiteral("request"), QStringLiteral("Bearer=") + jwt},
        {QStringLiteral("password"), QStringLiteral("hunter2")},
        {QStringLiteral("api_key"), QStringLiteral("k-999")},
        {QStringLiteral("status"), QStringLiteral("401")},
    };
    FaultReportRig::run(r.service->captureHandledFailure(QStringLiteral("auth-login"),
                                                         QStringLiteral("登录失败 bearer:") + jwt, summary,
                                                         FaultReportSeverity::error, std::nullopt, metadata));

    QFile queueFile(r.service->queueFilePath());
    ASSERT_TRUE(queueFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(leaked(queueFile.readAll()), "");
    ASSERT_EQ(intake().size(), 1u);
    EXPECT_EQ(leaked(intake()[0].body), "");
    const QJsonObject sent = intake()[0].json();
    EXPECT_EQ(sent.value("title").toString(), QStringLiteral("登录失败 Bearer [REDACTED]"));
    EXPECT_EQ(sent.value("summary").toString(),
              QStringLiteral("请求失败 Authorization: Bearer [REDACTED]\n响应 {\"accessToken\": \"[REDACTED]\", "
                             "\"refreshToken\":\"[REDACTED]\"}\n表单 email=a@b.c&password=[REDACTED] key "
                             "sk-[REDACTED]\nBearer [REDACTED] 断开"));
    const QJsonObject sentMetadata = sent.value("metadata").toObject();
    EXPECT_EQ(sentMetadata.value("password").toString(), QStringLiteral("[REDACTED]"));
    EXPECT_EQ(sentMetadata.value("api_key").toString(), QStringLiteral("[REDACTED]"));
    EXPECT_EQ(sentMetadata.value("status").toString(), QStringLiteral("401"));

    // A report queued before redaction was applied goes out redacted.
    QueuedFaultReport old = FaultReportRig::report(QStringLiteral("old"));
    old.payload.summary = summary;
    old.payload.metadata = metadata;
    old.payload.recentLogExcerpt = QStringLiteral("[x] [auth] refresh_token=ref-456&y=1");
    r.writeQueue({old});
    FaultReportRig::run(r.service->flushPendingReports());
    ASSERT_EQ(intake().size(), 2u);
    EXPECT_EQ(leaked(intake()[1].body), "");
    EXPECT_EQ(intake()[1].json().value("recent_log_excerpt").toString(),
              QStringLiteral("[x] [auth] refresh_token=[REDACTED]&y=1"));
}

// A stored token that would break the header block is never sent.
TEST_F(FaultReportUpload, TokenWithLineBreakIsRefused)
{
    FaultReportRig& r = rig(server.baseUrlText());
    storeSession(r, QStringLiteral("abc\r\nX-Injected: 1"));
    r.writeQueue({FaultReportRig::report(QStringLiteral("unsafe"))});
    FaultReportRig::run(r.service->flushPendingReports());
    EXPECT_TRUE(intake().empty());
    EXPECT_EQ(r.queue().at(0).attemptCount, 1);
    EXPECT_TRUE(r.logText().contains(QStringLiteral("upload failed reportID=unsafe error=")));
    EXPECT_FALSE(r.logText().contains(QStringLiteral("X-Injected")));
}

// A redirect is no acceptance, and the token does not follow it.
TEST_F(FaultReportUpload, RedirectIsNotFollowed)
{
    FaultReportRig& r = rig(server.baseUrlText());
    storeSession(r, QStringLiteral("access-123"));
    DevServer::Script script;
    script.method = QStringLiteral("POST");
    script.path = intakePath;
    script.status = 307;
    script.headers.insert(QStringLiteral("Location"), server.baseUrlText() + QStringLiteral("/elsewhere"));
    server.script(script);
    r.writeQueue({FaultReportRig::report(QStringLiteral("moved"))});
    FaultReportRig::run(r.service->flushPendingReports());
    EXPECT_EQ(r.queue().at(0).attemptCount, 1);
    EXPECT_TRUE(r.logText().contains(QStringLiteral("upload failed status=307 reportID=moved")));
    EXPECT_EQ(intake().size(), 1u);
    EXPECT_TRUE(server.requests(QStringLiteral("/elsewhere")).empty());
}

// The upload goes with the service: nothing keeps running on the network
// manager, and the report stays queued as it was.
TEST_F(FaultReportUpload, DestroyingTheServiceAbortsItsUpload)
{
    FaultReportRig& r = rig(server.baseUrlText());
    r.writeQueue({FaultReportRig::report(QStringLiteral("pending"))});
    const QString queuePath = r.service->queueFilePath();
    server.scriptHang(QStringLiteral("POST"), intakePath);
    bool done = false;
    r.start(r.service->flushPendingReports(), done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return intake().size() == 1; }, kTestPatienceMs));
    const QPointer<QNetworkReply> reply = r.network.lastReply;
    ASSERT_TRUE(reply);
    r.service.reset();
    EXPECT_TRUE(!reply || reply->isFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kTestPatienceMs));
    const auto queue = Json::decode<std::vector<QueuedFaultReport>>(AtomicFile::read(queuePath).value_or("[]"));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].attemptCount, 0);
    EXPECT_FALSE(r.logText().contains(QStringLiteral("upload failed")));
}

TEST_F(FaultReportUpload, FailureDetailInTheLog)
{
    FaultReportRig& r = rig(server.baseUrlText());
    const struct {
        std::optional<QByteArray> body;
        std::string detail;
    } cases[] = {
        {QByteArray(R"({"detail":"metadata must be strings"})"), "metadata must be strings"},
        {QByteArray(), "unknown"},
        {QByteArray("  Upstream down\n"), "Upstream down"},
        {QByteArray(R"({"detail":7})"), R"({"detail":7})"},
        // A proxy's error page: one line of its visible text.
        {QByteArray("<html>\r\n<head><title>502 Bad Gateway</title>\n<style>body { color: red }</style></head>\n"
                    "<body>\n<center><h1>502 Bad Gateway</h1></center>\n<hr><center>nginx</center>\n</body>\n</html>\n"),
         "502 Bad Gateway 502 Bad Gateway nginx"},
        {QByteArray("line one\n\tline two"), "line one line two"},
        {QByteArray(5000, 'x'), std::string(299, 'x') + "…"},
    };
    int n = 0;
    for (const auto& c : cases) {
        DevServer::Script script;
        script.method = QStringLiteral("POST");
        script.path = intakePath;
        script.status = 422;
        script.body = c.body;
        server.script(script);
        const QString id = QStringLiteral("detail-%1").arg(++n);
        r.writeQueue({FaultReportRig::report(id)});
        FaultReportRig::run(r.service->flushPendingReports());
        EXPECT_TRUE(r.logText().contains(QStringLiteral("] [fault-report] upload failed status=422 reportID=") + id
                                         + QStringLiteral(" detail=") + QString::fromStdString(c.detail) + QLatin1Char('\n')))
            << c.detail;
    }
}

TEST_F(FaultReportUpload, UnusableBaseUrlSendsNothing)
{
    for (const QString& base : {QString(), QStringLiteral("   "), QStringLiteral("not a url")}) {
        FaultReportRig& r = rig(base);
        r.writeQueue({FaultReportRig::report(QStringLiteral("x"))});
        FaultReportRig::run(r.service->flushPendingReports());
        r.scheduler.advance(std::chrono::seconds(120));
        FaultReportRig::run(r.service->flushPendingReports());
        EXPECT_EQ(r.queue().at(0).attemptCount, 2);
        EXPECT_FALSE(r.logText().contains(QStringLiteral("upload failed")));
    }
    EXPECT_TRUE(intake().empty());
}

TEST_F(FaultReportUpload, RefusedConnectionIsATransportFailure)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    FaultReportRig& r = rig(QStringLiteral("http://127.0.0.1:%1").arg(port));
    r.writeQueue({FaultReportRig::report(QStringLiteral("refused"))});
    FaultReportRig::run(r.service->flushPendingReports());
    EXPECT_EQ(r.queue().at(0).attemptCount, 1);
    EXPECT_TRUE(r.logText().contains(QStringLiteral("upload failed reportID=refused error=")));
}

TEST_F(FaultReportUpload, StalledServerTimesOutAfterTenIdleSeconds)
{
    FaultReportRig& r = rig(server.baseUrlText());
    r.writeQueue({FaultReportRig::report(QStringLiteral("stalled"))});
    server.scriptHang(QStringLiteral("POST"), intakePath);
    bool done = false;
    r.start(r.service->flushPendingReports(), done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return intake().size() == 1; }, kTestPatienceMs));
    // The client hears of its sent bytes through queued progress reports;
    // time may only move on once the last of them is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.network.lastUploadComplete(); }, kTestPatienceMs));
    r.scheduler.advance(std::chrono::milliseconds(9999));
    // The timeout fires in virtual time, inside advance(); whatever it set off
    // has run once the event loop has turned.
    ASSERT_TRUE(roundTrip());
    EXPECT_FALSE(done);
    EXPECT_TRUE(r.network.lastReply && r.network.lastReply->isRunning()) << "the upload goes on";
    r.scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kTestPatienceMs));
    EXPECT_EQ(r.queue().at(0).attemptCount, 1);
    EXPECT_TRUE(r.logText().contains(QStringLiteral("upload failed reportID=stalled error=The request timed out.")));
}

TEST_F(FaultReportUpload, SlowResponseHitsTheOverallTimeout)
{
    TrickleServer trickle;
    FaultReportRig& r = rig(trickle.url());
    r.writeQueue({FaultReportRig::report(QStringLiteral("slow"))});
    bool done = false;
    r.start(r.service->flushPendingReports(), done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trickle.gotRequest(); }, kTestPatienceMs));
    auto arrived = [&r](qint64 bytes) {
        return QTest::qWaitFor([&] { return r.network.lastBodyBytesArrived >= bytes; }, kTestPatienceMs);
    };
    trickle.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\na");
    ASSERT_TRUE(arrived(1));
    r.scheduler.advance(std::chrono::seconds(8));
    trickle.send("b"); // progress: the idle timer starts again
    ASSERT_TRUE(arrived(2));
    r.scheduler.advance(std::chrono::milliseconds(6999));
    ASSERT_TRUE(roundTrip());
    EXPECT_FALSE(done);
    EXPECT_TRUE(r.network.lastReply && r.network.lastReply->isRunning()) << "the upload goes on";
    r.scheduler.advance(std::chrono::milliseconds(1)); // 15 s in all
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kTestPatienceMs));
    EXPECT_EQ(r.queue().at(0).attemptCount, 1);
    EXPECT_TRUE(r.logText().contains(QStringLiteral("upload failed reportID=slow error=The request timed out.")));
}

// A success status is not enough: the answer must arrive whole.
TEST_F(FaultReportUpload, AnswerCutAfterASuccessStatusKeepsTheReport)
{
    TrickleServer trickle;
    FaultReportRig& r = rig(trickle.url());
    r.writeQueue({FaultReportRig::report(QStringLiteral("cut"))});
    bool done = false;
    r.start(r.service->flushPendingReports(), done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trickle.gotRequest(); }, kTestPatienceMs));
    trickle.send("HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{");
    trickle.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kTestPatienceMs));
    EXPECT_EQ(r.queue().at(0).attemptCount, 1);
    EXPECT_TRUE(r.logText().contains(QStringLiteral("upload failed reportID=cut error=")));
    EXPECT_FALSE(r.logText().contains(QStringLiteral("upload succeeded")));
}

// A report queued while an upload hangs survives the flush's final write and
// is sent by the flush's next round; the hanging report is sent only once.
TEST_F(FaultReportUpload, ReportQueuedDuringSlowUploadSurvives)
{
    FaultReportRig& r = rig(server.baseUrlText());
    r.writeQueue({FaultReportRig::report(QStringLiteral("first"))});
    server.scriptHang(QStringLiteral("POST"), intakePath);
    bool flushDone = false;
    r.start(r.service->flushPendingReports(), flushDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return intake().size() == 1; }, kTestPatienceMs));

    bool captureDone = false;
    r.start(r.capture(QStringLiteral("会话开始失败"), QStringLiteral("session-start")), captureDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.queue().size() == 2; }, kTestPatienceMs));
    // A second walk would have asked for its upload by the time the event
    // loop has turned.
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(r.network.requestCount, 1); // no second walk while the first runs
    EXPECT_EQ(intake().size(), 1u);

    r.scheduler.advance(std::chrono::seconds(10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return flushDone && captureDone; }, kTestPatienceMs));
    const auto queue = r.queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].reportID(), QStringLiteral("first"));
    EXPECT_EQ(queue[0].attemptCount, 1);
    const auto requests = intake();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json().value("report_id").toString(), QStringLiteral("first"));
    EXPECT_EQ(requests[1].json().value("category").toString(), QStringLiteral("session-start"));
}
