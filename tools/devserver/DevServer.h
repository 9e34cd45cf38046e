#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QProcess;

// Runs the stand-in backend (`devserver --port 0`) as a child process for one
// test fixture and talks to its control interface. Every call blocks on a
// short loopback exchange with the server process (no event loop runs), so
// call it from test code, not from inside a running client operation.
// Failures of the harness itself throw std::runtime_error.
//
// The server keeps accounts, codes and sessions in memory; what it enforces
// by default: the client headers "X-Quillorbit-Platform" and
// "X-Quillorbit-Install-ID" (422 when missing), Bearer tokens where due, 422
// with a "detail" list for malformed bodies, single-device sessions, and at
// most 3 registrations (and 3 attempts a day) per installation — raise those
// with setAuthPolicy() when a test registers more.
class DevServer {
public:
    struct Options {
        int answerPaceMs = 0;     // delay between streamed answer chunks
        int keepAliveMs = 15000;  // ":" comments on open event streams
        int idleCloseMs = 30000;  // closes a connection whose client stays silent this long
        QStringList extraArguments;
    };

    DevServer();
    explicit DevServer(const Options& options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;          // http://127.0.0.1:<port>, no trailing slash
    QString baseUrlText() const;

    // --- recorded requests (control requests are not recorded) ---
    struct RecordedRequest {
        qint64 seq = 0;
        QString method;
        QString path;
        QString query;
        QMap<QString, QString> headers; // names in lower case
        QByteArray body;                // the first 64 KiB
        qint64 bodyBytes = 0;           // the whole body's size

        QString header(const QString& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QString& name) const { return headers.contains(name.toLower()); }
        QJsonObject json() const;       // the body as a JSON object ({} when it is none)
    };
    // The latest 1,000 requests, oldest first.
    std::vector<RecordedRequest> requests(const QString& path = {}) const;
    void clearRequests();

    // --- scripted responses: taken by the next matching requests, in order ---
    struct StreamCut {
        int afterEvents = -1;          // events written before the cut ("data:" lines of an answer,
                                       // account events; keep-alives do not count)
        QString then = QStringLiteral("drop"); // "drop": close mid-body; "end": clean end (no "[DONE]");
                                       // "midline": half of the next event's first line, then drop;
                                       // "hang": stay open and silent (no keep-alives);
                                       // "close": close at once after the last event (no hint
                                       // in the body, no pause); "flood": events without a
                                       // type, endlessly, as fast as the client reads
        QString lineEnding = QStringLiteral("lf"); // "lf", "crlf" or "cr"
        bool splitCrLf = false;        // CR LF endings with CR and LF in separate writes
        int paceMs = -1;               // answer chunk pace for this stream; -1: the server's
    };
    struct Script {
        QString method = QStringLiteral("*");
        QString path;                  // exact path, e.g. "/v1/auth/login"
        int times = 1;                 // how many requests it answers
        int status = 0;                // 0: answer normally (after delayMs, with stream cut)
        std::optional<QString> detail{}; // body {"detail": detail}
        std::optional<QByteArray> body{}; // raw body (any bytes, invalid UTF-8 too); wins over detail
        QMap<QString, QString> headers{};
        int delayMs = 0;
        bool hang = false;             // never answer; the connection stays open
        bool refuse = false;           // close the connection as soon as the request arrives
        std::optional<StreamCut> stream{};
    };
    void script(const Script& script);
    void scriptStatus(const QString& method, const QString& path, int status,
                      const std::optional<QString>& detail = std::nullopt, int times = 1);
    // Qt's network stack sends a GET again once when its connection closes
    // before any answer: refuse twice to make one such request fail. The
    // app's transport never sends a POST or a stream twice.
    void scriptRefuse(const QString& method, const QString& path, int times = 1);
    void scriptHang(const QString& method, const QString& path, int times = 1);
    void scriptDelay(const QString& method, const QString& path, int delayMs, int times = 1);
    void scriptStream(const QString& method, const QString& path, const StreamCut& cut, int times = 1);
    void clearScripts();

    // --- accounts, codes, sessions ---
    struct Session {
        QString accessToken;
        QString refreshToken;
        QJsonObject account;           // {"id", "email", "displayName"?}
        QJsonObject json;              // the whole AuthSession body
    };
    QJsonObject createAccount(const QString& email, const QString& password, const QString& displayName = {});
    // Issues a session as a sign-in would (single-device policy included),
    // without password or security check.
    Session signIn(const QString& email, const QString& installId = QStringLiteral("devserver-control"));
    struct Code {
        QString code;
        QString challengeId;
        QString purpose;
    };
    // The latest code mailed to the address (optionally for one purpose).
    std::optional<Code> verificationCode(const QString& email, const QString& purpose = {}) const;

    // --- account events (each returns how many open streams got it) ---
    int pushEvent(const QString& email, const QString& type, const QString& reason = {},
                  const QString& sessionId = {});
    // Raw "data:" text (split into lines at "\n") under an optional "event:" name.
    int pushRawEvent(const QString& email, const QString& eventName, const QString& data);
    // The same with any bytes (invalid UTF-8 included).
    int pushRawEventBytes(const QString& email, const QString& eventName, const QByteArray& data);
    // Ends every session of the account (or one) with the reason's 401 text and
    // sends "session_revoked" with that reason on its streams, then ends them.
    int revokeSessions(const QString& email, const QString& reason, const QString& sessionId = {});
    // Sends "account_deleted", ends the streams and removes the account.
    void deleteAccount(const QString& email);
    // Changes the account and sends "account_status_updated".
    void updateAccount(const QString& email, const QString& displayName);
    // Access tokens stop working (generic 401); refresh tokens still renew them.
    void expireAccessTokens(const QString& email);
    // Open event streams, of one account or of all; poll it with QTest::qWaitFor.
    int openEventStreams(const QString& email = {}) const;

    // --- public configuration and server settings ---
    void setAuthPolicy(const QJsonObject& keys);    // merges the given keys
    void setUpdatePolicy(const QJsonObject& policy); // replaces the whole update policy
    void setTrustedInstalls(const QStringList& installIds);
    void setConfig(const QJsonObject& config);       // any of the above plus appEnvironment, storageBackend, featureFlags
    void setAnswerPace(int ms);
    void setKeepAlive(int ms);
    // What the widget page posts after "ready": "success" (a valid one-use
    // token), "blank" (success with a blank token), "expired", "error", "none".
    void setTurnstileOutcome(const QString& outcome, int delayMs = 300);

    // Back to a fresh start (accounts, codes, sessions, open streams, scripts,
    // recorded requests and policies); the pace and keep-alive settings stay.
    void reset();

    // Raw control call: `op` is the path under "/__devserver/".
    QJsonObject control(const QString& method, const QString& op, const QJsonObject& body = {},
                        const QString& query = {}) const;

private:
    // One control exchange: the payload with its type as the request body.
    QJsonObject exchange(const QString& method, const QString& op, const QByteArray& target,
                         const QByteArray& contentType, const QByteArray& payload) const;

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// A test fixture with one server for the whole suite: started before its
// first test, stopped after its last. Each fixture brings the server back to
// the state its tests need.
template <class Fixture>
class WithSuiteDevServer : public Fixture {
protected:
    static void SetUpTestSuite() { s_server = new DevServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    static DevServer& server() { return *s_server; }

private:
    static inline DevServer* s_server = nullptr;
};
