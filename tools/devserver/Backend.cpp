/*
 * Answers a local client's HTTP requests from state held in memory. A request under the control
 * prefix reads or changes that state. Any other request is recorded first, then checked against
 * the queued scripts, which can refuse it, hang it, delay it, replace its answer or shape its
 * stream, and otherwise goes through a fixed route table. Client routes share a chain of checks
 * that return an error response or nothing. Tokens lead to sessions and sessions to accounts by
 * id, so code that ends one of them has to keep the hashes in step.
 */
#include "Backend.h"

#include "BodyCheck.h"

#include <QJsonDocument>
#include <QUuid>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Puts a list under "detail", one object per failed field, where the other errors here pass a
// plain text to HttpResponse::detail.
HttpResponse validationError(const QJsonArray& errors)
{
    return HttpResponse::json(422, compact(QJsonObject{{"detail", errors}}));
}

// Any name other than "crlf" or "cr", an absent one included, gives "\n".
QByteArray lineEndingFrom(const QString& name)
{
    if (name == QLatin1String("crlf"))
        return "\r\n";
    if (name == QLatin1String("cr"))
        return "\r";
    return "\n";
}

} // namespace

Backend::Backend(QObject* parent)
    : QObject(parent)
{
    // The policy and config objects have no initial value in the header, so this call also serves
    // as their first setup and has to run before a request is handled.
    resetState();
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &Backend::sendKeepAlives);
    m_keepAliveTimer.start(m_settings.keepAliveMs);
}

// Of the settings, only the turnstile outcome goes back to its default. The paces, the delay and
// the keep-alive interval keep what applySettings gave them, and m_requestSeq counts on, so a
// sequence number is not repeated after a reset.
void Backend::resetState()
{
    // Streams are dropped before the list is cleared, since the list is what leads to their
    // connections. A QPointer turns null once its connection is deleted, hence the test.
    for (EventStream& stream : m_eventStreams)
        if (stream.connection)
            stream.connection->dropStream();
    m_eventStreams.clear();
    m_accounts.clear();
    m_sessions.clear();
    m_accessTokens.clear();
    m_refreshTokens.clear();
    m_deadAccessTokens.clear();
    m_challenges.clear();
    m_challengeOrder.clear();
    m_turnstileTokens.clear();
    m_trustedInstalls.clear();
    m_registrationsByInstall.clear();
    m_registrationAttempts.clear();
    m_recorded = QJsonArray();
    m_scripts.clear();
    m_feedback = QJsonArray();
    m_faultReports = QJsonArray();
    m_authPolicy = QJsonObject{
        {"singleDeviceSessions", true},
        {"maxSuccessfulRegistrationsPerInstall", 3},
        {"maxRegistrationAttemptsPerInstallWindow", 3},
        {"registrationAttemptWindowSeconds", 86400},
        {"loginTurnstileEnabled", false},
        {"loginTurnstileRequiredForCurrentInstall", false},
        {"loginTurnstileTrustedForCurrentInstall", false},
    };
    // Matches the version and build the app is built with, so no update is due.
    m_updatePolicy = QJsonObject{
        {"latestVersion", "1.0.0"},
        {"minimumRequiredVersion", "1.0.0"},
        {"latestBuild", 1},
        {"minimumRequiredBuild", 1},
    };
    m_configExtras = QJsonObject{
        {"appEnvironment", "local"},
        {"storageBackend", "memory"},
        {"featureFlags", QJsonObject{{"postgresReady", false}}},
    };
    m_settings.turnstileOutcome = QStringLiteral("success");
}

void Backend::applySettings(const QJsonObject& settings)
{
    // Only the keys that are present change a setting. toInt() reads a value that is not a number
    // as 0, so the lower bounds also catch wrong types.
    if (settings.contains("answerPaceMs"))
        m_settings.answerPaceMs = qMax(0, settings.value("answerPaceMs").toInt());
    if (settings.contains("keepAliveMs")) {
        // A QTimer with interval 0 fires on each pass of the event loop, so the interval has a
        // floor: 0, 3 and a non-numeric value all become 10. Starting the running timer again
        // makes the new interval take effect at once.
        m_settings.keepAliveMs = qMax(10, settings.value("keepAliveMs").toInt());
        m_keepAliveTimer.start(m_settings.keepAliveMs);
    }
    if (settings.contains("turnstileOutcome"))
        m_settings.turnstileOutcome = settings.value("turnstileOutcome").toString();
    if (settings.contains("turnstileDelayMs"))
        m_settings.turnstileDelayMs = qMax(0, settings.value("turnstileDelayMs").toInt());
}

void Backend::handle(HttpConnection* connection, HttpRequest request)
{
    // Control requests leave here before recording and script matching, so a test that inspects
    // the server neither fills the record nor uses up a script.
    if (request.path.startsWith(QLatin1String(controlPrefix))) {
        handleControl(connection, request);
        return;
    }
    record(request);

    std::optional<ScriptedResponse> script = takeScript(request);
    if (!script) {
        route(connection, request, std::nullopt);
        return;
    }
    // Refusing is tested before hanging, and both come before the delay, so a script with either
    // flag acts at once and its delayMs, status and body play no part.
    if (script->refuse) {
        connection->refuse();
        return;
    }
    if (script->hang) {
        connection->hang();
        return;
    }
    // The answer may run after the client has gone and the connection is deleted, so it holds a
    // guarded pointer. The request and the script are captured by value because both locals end
    // with this call.
    QPointer<HttpConnection> guard(connection);
    auto answer = [this, guard, request, script = *script] {
        if (!guard)
            return;
        // With status 0 the script adds only its delay and stream plan, and its body and headers
        // are not sent. The handler runs when the delay is over, so it sees the state as it is
        // then, not as it was on arrival.
        if (script.status == 0) {
            route(guard, request, script.stream);
            return;
        }
        HttpResponse response{script.status, script.headers, script.body.value_or(QByteArray())};
        bool typed = false;
        // A type set by the script wins, whatever the case of its header name. Without one, a body
        // that parses as JSON is labelled as such, while a broken body such as {"a": goes out with
        // no type added here.
        for (const auto& header : response.headers)
            typed = typed || header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        if (!typed && !response.body.isEmpty()) {
            QJsonParseError error;
            QJsonDocument::fromJson(response.body, &error);
            if (error.error == QJsonParseError::NoError)
                response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        }
        guard->send(response);
    };
    // With `this` as the timer's context, a pending answer is cancelled if the backend is
    // destroyed. Without a delay the answer is given before handle returns.
    if (script->delayMs > 0)
        QTimer::singleShot(script->delayMs, this, answer);
    else
        answer();
}

void Backend::record(const HttpRequest& request)
{
    QJsonObject headers;
    // Names are lowercased so that a test can look them up whatever case the client used. If a
    // name occurs more than once, the last value replaces the earlier ones.
    for (const auto& [key, value] : request.headers)
        headers.insert(QString::fromLatin1(key).toLower(), QString::fromUtf8(value));
    // A bounded record: the latest requests, each body once and cut, so a
    // long run with large uploads does not grow the server without end.
    QJsonObject entry{
        {"seq", ++m_requestSeq},
        {"method", QString::fromLatin1(request.method)},
        {"path", request.path},
        {"query", request.query.toString(QUrl::FullyDecoded)},
        {"headers", headers},
        {"bodyBase64", QString::fromLatin1(request.body.left(maxRecordedBodyBytes).toBase64())},
    };
    // The key appears only for a cut body: 70,000 bytes are stored as the first 65,536 with
    // bodyBytes 70000, while a body of exactly 65,536 bytes is stored whole without it.
    if (request.body.size() > maxRecordedBodyBytes)
        entry.insert("bodyBytes", request.body.size());
    m_recorded.append(entry);
    while (m_recorded.size() > maxRecordedRequests)
        m_recorded.removeFirst();
}

std::optional<ScriptedResponse> Backend::takeScript(const HttpRequest& request)
{
    // The exact method is tried before the wildcard: a POST to /v1/auth/login looks under "POST
    // /v1/auth/login", then under "* /v1/auth/login". A wildcard script therefore waits until the
    // scripts for the exact method are used up.
    for (const QString& key : {QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path,
                               QStringLiteral("* ") + request.path}) {
        auto it = m_scripts.find(key);
        if (it == m_scripts.end() || it->empty())
            continue;
        ScriptedResponse& front = it->front();
        // The copy is made before the pop, which destroys what `front` refers to. A script with
        // two uses goes from 2 to 1 and stays, then from 1 to 0 and is removed. Its emptied queue
        // stays in the hash, which is why the lookup above also tests for empty.
        ScriptedResponse taken = front;
        if (--front.remaining <= 0)
            it->pop_front();
        return taken;
    }
    return std::nullopt;
}

void Backend::route(HttpConnection* connection, const HttpRequest& request, const std::optional<StreamPlan>& plan)
{
    using Handler = HttpResponse (Backend::*)(const HttpRequest&);
    struct Route {
        const char* method;
        const char* path;
        Handler handler;
    };
    // A null handler marks a route that streams: it writes to the connection itself instead of
    // returning one finished response.
    static const Route routes[] = {
        {"POST", "/v1/client/fault-reports", &Backend::faultReport},
        {"GET", "/v1/app/public-config", &Backend::publicConfig},
        {"GET", "/v1/app/bootstrap", &Backend::bootstrap},
        {"POST", "/v1/client/feedback", &Backend::feedback},
        {"POST", "/v1/auth/verification/send", &Backend::sendVerification},
        {"POST", "/v1/auth/register", &Backend::registerAccount},
        {"POST", "/v1/auth/login", &Backend::login},
        {"POST", "/v1/auth/password/reset", &Backend::resetPassword},
        {"GET", "/v1/auth/me", &Backend::me},
        {"POST", "/v1/auth/refresh", &Backend::refresh},
        {"POST", "/v1/auth/logout", &Backend::logout},
        {"GET", "/v1/auth/turnstile/widget", &Backend::turnstileWidget},
        {"POST", "/v1/llm/prepare", &Backend::prepare},
        {"POST", "/v1/llm/lecture-summary", &Backend::lectureSummary},
        {"GET", "/v1/app/events", nullptr},
        {"POST", "/v1/llm/answer/stream", nullptr},
    };
    // Separates a wrong method from a wrong path: GET /v1/auth/login ends in 405, an unlisted path
    // in 404. The search goes on after a method mismatch, so one path may be listed under several
    // methods.
    bool pathKnown = false;
    for (const Route& r : routes) {
        if (request.path != QLatin1String(r.path))
            continue;
        pathKnown = true;
        if (request.method != r.method)
            continue;
        if (r.handler) {
            connection->send((this->*r.handler)(request));
        } else if (request.path == QLatin1String("/v1/app/events")) {
            openEventStream(connection, request, plan);
        } else {
            // A null handler with a path other than the events one ends up here, so a further
            // streaming route needs its own branch above. The stream plan reaches only the two
            // streaming calls; ordinary handlers do not receive it.
            streamAnswer(connection, request, plan);
        }
        return;
    }
    if (pathKnown)
        connection->send(HttpResponse::detail(405, QStringLiteral("Method Not Allowed")));
    else
        connection->send(HttpResponse::detail(404, QStringLiteral("Not Found")));
}

std::optional<HttpResponse> Backend::checkClientHeaders(const HttpRequest& request) const
{
    // Errors are collected rather than returned at the first one, so a request without either
    // header gets two entries in a single 422. A header holding only spaces counts as missing.
    QJsonArray errors;
    for (const char* name : {"X-Quillorbit-Platform", "X-Quillorbit-Install-ID"}) {
        if (request.header(name).trimmed().isEmpty())
            errors.append(QJsonObject{{"loc", QJsonArray{QStringLiteral("header"), QString::fromLatin1(name).toLower()}},
                                      {"msg", QStringLiteral("field required")},
                                      {"type", QStringLiteral("value_error.missing")}});
    }
    if (errors.isEmpty())
        return std::nullopt;
    return validationError(errors);
}

// On success `session` points into m_sessions, so it must not be kept across an insertion into or
// removal from that hash. On failure it is null.
std::optional<HttpResponse> Backend::authorize(const HttpRequest& request, Session*& session)
{
    session = nullptr;
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return HttpResponse::detail(401, QStringLiteral("未登录或登录凭证缺失"));
    // "Bearer " is seven characters long, and the match above is case-sensitive, so "bearer x" is
    // treated as a missing credential.
    const QString token = QString::fromUtf8(header.mid(7)).trimmed();
    const auto live = m_accessTokens.constFind(token);
    // The whole chain has to hold: the token names a session, the session exists and its account
    // exists. A break at any link falls through to the 401 answers below.
    if (live != m_accessTokens.constEnd()) {
        auto it = m_sessions.find(*live);
        if (it != m_sessions.end() && m_accounts.contains(it->accountId)) {
            session = &*it;
            return std::nullopt;
        }
    }
    // A token that used to be live can have its own explanation stored, which tells the client why
    // it stopped working. A token never seen gets the general text.
    const auto dead = m_deadAccessTokens.constFind(token);
    if (dead != m_deadAccessTokens.constEnd())
        return HttpResponse::detail(401, *dead);
    return HttpResponse::detail(401, QStringLiteral("access token 无效或已过期"));
}

std::optional<HttpResponse> Backend::admit(const HttpRequest& request, Session** session, QJsonObject* body)
{
    // The first failing check answers alone: a request with no install ID and a bad token gets the
    // 422, not the 401. A null `body` means the request body is not looked at.
    if (auto error = checkClientHeaders(request))
        return error;
    if (session) {
        if (auto error = authorize(request, *session))
            return error;
    }
    if (body)
        return parseObject(request, *body);
    return std::nullopt;
}

// `body` is written only on success. The type is matched by its beginning, so "application/json;
// charset=utf-8" passes. An empty request body is a parse error and gives 422, so callers that
// allow one must test for it first.
std::optional<HttpResponse> Backend::parseObject(const HttpRequest& request, QJsonObject& body, bool requireJsonType)
{
    // Like the real service, a body is read as JSON only when it says so.
    if (requireJsonType && !request.header("Content-Type").trimmed().toLower().startsWith("application/json")) {
        return validationError(QJsonArray{QJsonObject{
            {"loc", QJsonArray{QStringLiteral("body")}},
            {"msg", QStringLiteral("Content-Type must be application/json")},
            {"type", QStringLiteral("value_error.content_type")}}});
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError) {
        return validationError(QJsonArray{QJsonObject{
            {"loc", QJsonArray{QStringLiteral("body"), error.offset}},
            {"msg", QStringLiteral("JSON decode error: ") + error.errorString()},
            {"type", QStringLiteral("value_error.jsondecode")}}});
    }
    // Valid JSON is not enough: an array such as [1] parses but is turned down here, because the
    // handlers read named fields.
    if (!document.isObject()) {
        return validationError(QJsonArray{QJsonObject{
            {"loc", QJsonArray{QStringLiteral("body")}},
            {"msg", QStringLiteral("value is not a valid dict")},
            {"type", QStringLiteral("type_error.dict")}}});
    }
    body = document.object();
    return std::nullopt;
}

// Accounts are keyed by id, so this scans them and compares addresses without regard to case. The
// result points into m_accounts and holds only until that hash changes; null means no match.
Backend::Account* Backend::accountByEmail(const QString& email)
{
    const QString wanted = email.trimmed().toLower();
    for (Account& account : m_accounts)
        if (account.email.toLower() == wanted)
            return &account;
    return nullptr;
}

// Seeding an address again overwrites the password and display name but keeps the account's id, so
// sessions that refer to that id still belong to it.
QJsonObject Backend::seedAccount(const QString& email, const QString& password, const QString& displayName)
{
    Account* existing = accountByEmail(email);
    if (!existing) {
        Account account{QUuid::createUuid().toString(QUuid::WithoutBraces), email.trimmed(), password, displayName};
        m_accounts.insert(account.id, account);
        existing = &m_accounts[account.id];
    } else {
        existing->password = password;
        existing->displayName = displayName;
    }
    return accountJson(*existing);
}

// --- control interface -------------------------------------------------------

void Backend::handleControl(HttpConnection* connection, const HttpRequest& request)
{
    // What follows the prefix is the operation, slashes included: "/__devserver/script/clear"
    // gives "script/clear". The HTTP method is not looked at.
    const QString op = request.path.mid(int(qstrlen(controlPrefix)));
    QJsonObject body;
    // A script's raw body follows its fields, which come in the query.
    const bool rawBody = request.header("Content-Type") == "application/octet-stream";
    // Fields that fail to parse give an empty object rather than an error, so a raw script with
    // broken fields is turned down later for its missing path. An empty request body skips
    // parsing, which would fail, and leaves each field absent.
    if (rawBody) {
        body = QJsonDocument::fromJson(request.query.queryItemValue("fields", QUrl::FullyDecoded).toUtf8()).object();
    } else if (!request.body.isEmpty()) {
        if (auto error = parseObject(request, body, false)) {
            connection->send(*error);
            return;
        }
    }
    auto ok = [&](const QJsonObject& result = QJsonObject{{"ok", true}}) {
        connection->send(HttpResponse::json(200, compact(result)));
    };
    auto fail = [&](int status, const QString& text) { connection->send(HttpResponse::detail(status, text)); };
    // An e-mail in the body wins over one in the query. Null means no such account, which most
    // operations below answer with 404.
    auto account = [&]() -> Account* {
        const QString email = body.contains("email") ? body.value("email").toString()
                                                     : request.query.queryItemValue("email", QUrl::FullyDecoded);
        return accountByEmail(email);
    };

    if (op == QLatin1String("health")) {
        ok();
    } else if (op == QLatin1String("reset")) {
        resetState();
        ok();
    } else if (op == QLatin1String("requests")) {
        const QString path = request.query.queryItemValue("path", QUrl::FullyDecoded);
        QJsonArray result;
        for (const QJsonValue& entry : std::as_const(m_recorded))
            if (path.isEmpty() || entry.toObject().value("path").toString() == path)
                result.append(entry);
        ok(QJsonObject{{"requests", result}});
    } else if (op == QLatin1String("requests/clear")) {
        m_recorded = QJsonArray();
        ok();
    } else if (op == QLatin1String("script")) {
        ScriptedResponse script;
        script.remaining = qMax(1, body.value("times").toInt(1));
        script.status = body.value("status").toInt(0);
        script.delayMs = qMax(0, body.value("delayMs").toInt(0));
        script.hang = body.value("hang").toBool();
        script.refuse = body.value("refuse").toBool();
        // The first source present supplies the body: json, then detail, text and the raw request
        // body. With none of them it stays unset, and a script with a non-zero status sends an
        // empty body.
        if (body.contains("json")) {
            const QJsonValue v = body.value("json");
            script.body = v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        } else if (body.contains("detail")) {
            script.body = compact(QJsonObject{{"detail", body.value("detail")}});
        } else if (body.contains("text")) {
            script.body = body.value("text").toString().toUtf8();
        } else if (rawBody) {
            script.body = request.body;
        }
        const QJsonObject headers = body.value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            script.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
        if (body.value("stream").isObject()) {
            const QJsonObject s = body.value("stream").toObject();
            StreamPlan plan;
            plan.afterEvents = s.value("afterEvents").toInt(-1);
            plan.then = s.value("then").toString(QStringLiteral("drop"));
            plan.lineEnding = lineEndingFrom(s.value("lineEnding").toString());
            plan.splitCrLf = s.value("splitCrLf").toBool();
            // Splitting needs both characters, so it overrides the chosen ending: "cr" together
            // with splitCrLf still gives "\r\n".
            if (plan.splitCrLf)
                plan.lineEnding = "\r\n";
            plan.paceMs = s.value("paceMs").toInt(-1);
            script.stream = plan;
        }
        // The key has to be built just as takeScript looks it up: "post" is raised to "POST", and
        // a missing method becomes the "*" wildcard.
        const QString method = body.value("method").toString(QStringLiteral("*")).toUpper();
        const QString path = body.value("path").toString();
        if (!path.startsWith(QLatin1Char('/'))) {
            fail(422, QStringLiteral("script needs a path"));
            return;
        }
        // Scripts for one key queue up and are served in the order they were posted.
        m_scripts[method + QLatin1Char(' ') + path].push_back(script);
        ok();
    } else if (op == QLatin1String("script/clear")) {
        m_scripts.clear();
        ok();
    } else if (op == QLatin1String("codes")) {
        const QString email = request.query.queryItemValue("email", QUrl::FullyDecoded).trimmed().toLower();
        const QString purpose = request.query.queryItemValue("purpose", QUrl::FullyDecoded);
        // Walks from the newest challenge back, because a QHash keeps no order. Used and expired
        // codes are reported too, with the fields to tell them apart.
        for (auto it = m_challengeOrder.rbegin(); it != m_challengeOrder.rend(); ++it) {
            // operator[] adds an empty entry for an unknown id, so the order list may hold only
            // ids that are in m_challenges.
            const Challenge& c = m_challenges[*it];
            if (c.email.toLower() != email || (!purpose.isEmpty() && c.purpose != purpose))
                continue;
            ok(QJsonObject{{"email", c.email}, {"purpose", c.purpose}, {"challengeID", c.id},
                           {"code", c.code}, {"expiresAt", c.expiresAt.toString(Qt::ISODate)}, {"used", c.used}});
            return;
        }
        fail(404, QStringLiteral("no verification code for this e-mail"));
    } else if (op == QLatin1String("accounts")) {
        const QString email = body.value("email").toString().trimmed();
        if (email.isEmpty()) {
            fail(422, QStringLiteral("email required"));
            return;
        }
        ok(QJsonObject{{"account", seedAccount(email, body.value("password").toString(),
                                               body.value("displayName").toString())}});
    } else if (op == QLatin1String("sessions")) {
        Account* a = account();
        if (!a) {
            fail(404, QStringLiteral("no such account"));
            return;
        }
        ok(issueSession(*a, body.value("installID").toString(QStringLiteral("devserver-control"))));
    } else if (op == QLatin1String("accounts/update")) {
        Account* a = account();
        if (!a) {
            fail(404, QStringLiteral("no such account"));
            return;
        }
        // The event below goes out even when no new name is given, so this operation can also just
        // trigger the notice.
        if (body.contains("displayName"))
            a->displayName = body.value("displayName").toString();
        const QJsonObject event{{"type", "account_status_updated"},
                                {"sentAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
        ok(QJsonObject{{"delivered", pushEvent(a->id, {}, QStringLiteral("account_status_updated"), compact(event), false)}});
    } else if (op == QLatin1String("events")) {
        Account* a = account();
        if (!a) {
            fail(404, QStringLiteral("no such account"));
            return;
        }
        QByteArray data;
        // Base64 lets a test send bytes that a JSON string cannot carry, and it wins over plain
        // data. Only without either is an event object built.
        if (body.contains("dataBase64")) {
            data = QByteArray::fromBase64(body.value("dataBase64").toString().toLatin1());
        } else if (body.contains("data")) {
            data = body.value("data").toString().toUtf8();
        } else {
            QJsonObject event{{"type", body.value("type").toString()},
                              {"sentAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
            // Listing sentAt here lets the caller replace the current time set above. Optional
            // keys that were not given stay out of the event altogether.
            for (const char* key : {"reason", "sessionID", "sentAt"})
                if (body.contains(key))
                    event.insert(key, body.value(key));
            data = compact(event);
        }
        // The stream's event name can differ from the type inside the data. An eventName that is
        // present but empty is passed on as empty, not replaced by the type.
        const QString name = body.contains("eventName") ? body.value("eventName").toString() : body.value("type").toString();
        ok(QJsonObject{{"delivered", pushEvent(a->id, body.value("sessionID").toString(), name, data,
                                               body.value("endStream").toBool())}});
    } else if (op == QLatin1String("revoke")) {
        Account* a = account();
        if (!a) {
            fail(404, QStringLiteral("no such account"));
            return;
        }
        const QString reason = body.value("reason").toString(QStringLiteral("admin_revoked"));
        const QString detail = body.value("detail").toString(revocationDetail(reason));
        int count = 0;
        const QString only = body.value("sessionID").toString();
        // values() returns a copy, so revokeSession may change m_sessions during the loop, and the
        // id passed to it stays valid. Without a sessionID the account's sessions are all revoked.
        for (const Session& s : m_sessions.values())
            if (s.accountId == a->id && (only.isEmpty() || s.id == only)) {
                revokeSession(s.id, reason, detail);
                ++count;
            }
        ok(QJsonObject{{"revoked", count}});
    } else if (op == QLatin1String("delete-account")) {
        Account* a = account();
        if (!a) {
            fail(404, QStringLiteral("no such account"));
            return;
        }
        // The id is copied because it is needed up to the removal of the account it comes from.
        const QString id = a->id;
        const QJsonObject event{{"type", "account_deleted"},
                                {"sentAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
        // The notice is pushed while the account and its sessions are still in place; the sessions
        // are ended next and the account is removed last.
        pushEvent(id, {}, QStringLiteral("account_deleted"), compact(event), true);
        for (const Session& s : m_sessions.values())
            if (s.accountId == id)
                revokeSession(s.id, {}, QStringLiteral("当前设备会话已失效"));
        m_accounts.remove(id);
        ok();
    } else if (op == QLatin1String("expire-access")) {
        Account* a = account();
        if (!a) {
            fail(404, QStringLiteral("no such account"));
            return;
        }
        // Only the access token moves from live to dead; the session and its refresh token stay.
        // The token is cleared last because both hashes need it first, and the test for an empty
        // one makes a repeated call do nothing.
        for (Session& s : m_sessions)
            if (s.accountId == a->id && !s.accessToken.isEmpty()) {
                m_accessTokens.remove(s.accessToken);
                m_deadAccessTokens.insert(s.accessToken, QStringLiteral("access token 无效或已过期"));
                s.accessToken.clear();
            }
        ok();
    } else if (op == QLatin1String("config")) {
        // The auth policy is merged key by key, so sending only loginTurnstileEnabled leaves the
        // other entries as they were.
        const QJsonObject auth = body.value("authPolicy").toObject();
        for (auto it = auth.begin(); it != auth.end(); ++it)
            m_authPolicy.insert(it.key(), it.value());
        // This one is replaced whole: sending only latestBuild drops the other three entries, so a
        // caller has to send the full object.
        if (body.value("updatePolicy").isObject())
            m_updatePolicy = body.value("updatePolicy").toObject();
        for (const char* key : {"appEnvironment", "storageBackend", "featureFlags"})
            if (body.contains(key))
                m_configExtras.insert(key, body.value(key));
        // The given list replaces the old one, so an empty array trusts no install, while leaving
        // the key out changes nothing.
        if (body.value("trustedInstalls").isArray()) {
            m_trustedInstalls.clear();
            for (const QJsonValue& v : body.value("trustedInstalls").toArray())
                m_trustedInstalls.insert(v.toString());
        }
        ok(configFor(request.query.queryItemValue("installID")));
    } else if (op == QLatin1String("settings")) {
        applySettings(body);
        ok();
    } else if (op == QLatin1String("streams")) {
        // A missing or unknown e-mail is not an error here: the count then covers the streams of
        // every account. Entries can outlive their connection or be stopped, so both are left out.
        Account* a = account();
        int open = 0;
        for (const EventStream& s : m_eventStreams)
            if (s.connection && !s.stopped && (!a || s.accountId == a->id))
                ++open;
        ok(QJsonObject{{"open", open}});
    } else {
        fail(404, QStringLiteral("unknown control operation"));
    }
}
