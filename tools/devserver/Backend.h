#pragma once

#include "HttpConnection.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

// How a streamed response misbehaves, when a test asks for it.
struct StreamPlan {
    int afterEvents = -1;       // events written before `then` happens; -1: never
    QString then;               // "drop", "end", "midline", "hang", "close" or "flood"
    QByteArray lineEnding = "\n"; // "\n", "\r\n" or "\r"
    bool splitCrLf = false;     // write each "\r" and "\n" in separate reads
    int paceMs = -1;            // answer chunk pace; -1: the server's setting
};

// One scripted response, taken by the next matching request.
struct ScriptedResponse {
    int remaining = 1;
    int status = 0;             // 0: handle the request normally (after delay)
    std::optional<QByteArray> body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool hang = false;
    bool refuse = false;
    std::optional<StreamPlan> stream;
};

// The stand-in backend's whole state: accounts, verification challenges,
// sessions and tokens, open event streams, the public configuration, the
// recorded requests and the scripted responses. Lives on the main thread.
class Backend : public QObject {
    Q_OBJECT
public:
    static constexpr const char* controlPrefix = "/__devserver/";

    struct Settings {
        int answerPaceMs = 25;
        int keepAliveMs = 15000;
        int turnstileDelayMs = 300;
        QString turnstileOutcome = QStringLiteral("success");
    };

    explicit Backend(QObject* parent = nullptr);

    void handle(HttpConnection* connection, HttpRequest request);
    Settings& settings() { return m_settings; }
    void applySettings(const QJsonObject& settings);
    // Back to a fresh start: no accounts, default policies, nothing recorded.
    void resetState();

    // Demo data for `make run`: an account that can sign in at once.
    QJsonObject seedAccount(const QString& email, const QString& password, const QString& displayName);

private:
    struct Account {
        QString id;
        QString email;
        QString password;
        QString displayName;
    };
    struct Session {
        QString id;
        QString accountId;
        QString installId;
        QString accessToken;
        QString refreshToken;
    };
    struct Challenge {
        QString id;
        QString email;
        QString purpose;
        QString code;
        QDateTime expiresAt;
        bool used = false;
    };
    struct EventStream {
        QPointer<HttpConnection> connection;
        QString sessionId;
        QString accountId;
        StreamPlan plan;
        int eventsWritten = 0;
        bool stopped = false;
    };

    // dispatch and scripting
    void route(HttpConnection* connection, const HttpRequest& request, const std::optional<StreamPlan>& plan);
    void handleControl(HttpConnection* connection, const HttpRequest& request);
    std::optional<ScriptedResponse> takeScript(const HttpRequest& request);
    void record(const HttpRequest& request);

    // checks shared by the endpoints; each returns an error response or none
    std::optional<HttpResponse> checkClientHeaders(const HttpRequest& request) const;
    std::optional<HttpResponse> authorize(const HttpRequest& request, Session*& session);
    static std::optional<HttpResponse> parseObject(const HttpRequest& request, QJsonObject& body,
                                                  bool requireJsonType = true);
    // The checks a client route starts with, in this order: client headers,
    // then the bearer token when `session` is given, then the JSON object
    // body when `body` is given.
    std::optional<HttpResponse> admit(const HttpRequest& request, Session** session, QJsonObject* body);
    // The verification challenge `id`, issued for `purpose` to `email`, unused
    // and unexpired at `now`, whose code is `code`.
    std::optional<HttpResponse> checkChallenge(const QString& id, const QString& code, const QString& purpose,
                                               const QString& email, const QDateTime& now, Challenge*& challenge);

    // app API and authentication (AuthRoutes.cpp)
    HttpResponse publicConfig(const HttpRequest& request);
    HttpResponse bootstrap(const HttpRequest& request);
    HttpResponse feedback(const HttpRequest& request);
    HttpResponse faultReport(const HttpRequest& request);
    HttpResponse sendVerification(const HttpRequest& request);
    HttpResponse registerAccount(const HttpRequest& request);
    HttpResponse login(const HttpRequest& request);
    HttpResponse resetPassword(const HttpRequest& request);
    HttpResponse me(const HttpRequest& request);
    HttpResponse refresh(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    HttpResponse turnstileWidget(const HttpRequest& request);
    QJsonObject configFor(const QString& installId) const;
    QJsonObject accountJson(const Account& account) const;
    QJsonObject issueSession(const Account& account, const QString& installId);
    void revokeSession(const QString& sessionId, const QString& reason, const QString& detail);
    void revokeAccountSessions(const QString& accountId, const QString& reason, const QString& detail,
                               const QString& exceptSessionId = {});
    static QString revocationDetail(const QString& reason);
    Account* accountByEmail(const QString& email);

    // streams (StreamRoutes.cpp)
    void openEventStream(HttpConnection* connection, const HttpRequest& request, const std::optional<StreamPlan>& plan);
    void streamAnswer(HttpConnection* connection, const HttpRequest& request, const std::optional<StreamPlan>& plan);
    HttpResponse prepare(const HttpRequest& request);
    HttpResponse lectureSummary(const HttpRequest& request);
    int pushEvent(const QString& accountId, const QString& sessionId, const QString& eventName,
                  const QByteArray& data, bool endAfter);
    void writeStreamEvent(EventStream& stream, const QByteArray& eventBytes);
    void sendKeepAlives();

    Settings m_settings;
    QTimer m_keepAliveTimer;
    QHash<QString, Account> m_accounts;        // by id
    QHash<QString, Session> m_sessions;        // by id, live sessions only
    QHash<QString, QString> m_accessTokens;    // live access token -> session id
    QHash<QString, QString> m_refreshTokens;   // live refresh token -> session id
    QHash<QString, QString> m_deadAccessTokens; // ended session's access token -> 401 detail
    QHash<QString, Challenge> m_challenges;    // by id
    std::vector<QString> m_challengeOrder;
    QSet<QString> m_turnstileTokens;           // minted by the widget page, single use
    QSet<QString> m_trustedInstalls;           // passed the check once
    QHash<QString, int> m_registrationsByInstall;
    QHash<QString, std::vector<QDateTime>> m_registrationAttempts;
    std::vector<EventStream> m_eventStreams;
    QJsonObject m_authPolicy;
    QJsonObject m_updatePolicy;
    QJsonObject m_configExtras;                // appEnvironment, storageBackend, featureFlags
    // The record keeps the latest requests only, bodies cut at 64 KiB
    // ("bodyBytes" then gives the whole size).
    static constexpr qsizetype maxRecordedRequests = 1000;
    static constexpr qsizetype maxRecordedBodyBytes = 64 * 1024;
    QJsonArray m_recorded;
    qint64 m_requestSeq = 0;
    QHash<QString, std::deque<ScriptedResponse>> m_scripts; // "METHOD path"
    QJsonArray m_feedback;
    QJsonArray m_faultReports;
};
