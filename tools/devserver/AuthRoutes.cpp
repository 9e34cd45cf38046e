// App API and authentication endpoints of the stand-in backend.
#include "Backend.h"

#include "BodyCheck.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <cstdio>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

HttpResponse ok(const QJsonObject& object)
{
    return HttpResponse::json(200, compact(object));
}

// Answers with all the errors the check has gathered, so handlers look at every field first and
// ask ok() once at the end.
HttpResponse invalid(const BodyCheck& check)
{
    return HttpResponse::json(422, compact(QJsonObject{{"detail", check.errors()}}));
}

// The buffer is filled as 32-bit words, so its size must stay a multiple of 4 or the last bytes
// would remain uninitialized. 24 bytes are 6 words and become 32 base64 characters without
// padding; with "at-" in front the token has 35. The URL alphabet lets it stand in a header or a
// query without escaping.
QString newToken(const char* prefix)
{
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    return QString::fromLatin1(prefix) + QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool looksLikeEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(email).hasMatch();
}

void say(const QString& line)
{
    // The terminal of `make run` shows codes and tokens so curl users can go on.
    std::fprintf(stderr, "devserver: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Body fields every authentication request carries besides its own.
void checkClientFields(BodyCheck& check)
{
    // The returned values are dropped because only the recorded errors matter here. Handlers that
    // need the installation read install_id from the body after ok().
    check.text(QStringLiteral("install_id"));
    check.text(QStringLiteral("platform"));
    check.optionalString(QStringLiteral("device_name"));
    check.optionalString(QStringLiteral("app_version"));
}

} // namespace

QJsonObject Backend::accountJson(const Account& account) const
{
    QJsonObject json{{"id", account.id}, {"email", account.email}};
    // An account without a display name has no such key at all, instead of an empty string.
    if (!account.displayName.isEmpty())
        json.insert("displayName", account.displayName);
    return json;
}

// Builds the configuration for one installation from a copy of the policy, so the stored policy
// stays the same for the others.
QJsonObject Backend::configFor(const QString& installId) const
{
    QJsonObject auth = m_authPolicy;
    // Trust comes either from the policy itself or from an earlier login in which this
    // installation passed the check.
    const bool trusted = auth.value("loginTurnstileTrustedForCurrentInstall").toBool() || m_trustedInstalls.contains(installId);
    auth.insert("loginTurnstileTrustedForCurrentInstall", trusted);
    // Trust outweighs the requirement: when the policy requires the check and the installation is
    // trusted, the client is told it is not required.
    auth.insert("loginTurnstileRequiredForCurrentInstall",
                auth.value("loginTurnstileRequiredForCurrentInstall").toBool() && !trusted);
    // The extras go in first, so the three keys inserted below replace extras of the same name.
    QJsonObject config = m_configExtras;
    config.insert("serverTime", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    config.insert("updatePolicy", m_updatePolicy);
    config.insert("authPolicy", auth);
    return config;
}

// Creates the session and enters it in three tables that must agree: the session by its id, and
// each of its two tokens pointing to that id. Returns the body that registration and login send.
QJsonObject Backend::issueSession(const Account& account, const QString& installId)
{
    // This has to come before the insert below, because it ends all sessions of the account and
    // would take the new one with them.
    if (m_authPolicy.value("singleDeviceSessions").toBool())
        revokeAccountSessions(account.id, QStringLiteral("single_device_policy"),
                              revocationDetail(QStringLiteral("single_device_policy")));
    Session session{QUuid::createUuid().toString(QUuid::WithoutBraces), account.id, installId,
                    newToken("at-"), newToken("rt-")};
    m_sessions.insert(session.id, session);
    m_accessTokens.insert(session.accessToken, session.id);
    m_refreshTokens.insert(session.refreshToken, session.id);
    return QJsonObject{{"accessToken", session.accessToken},
                       {"refreshToken", session.refreshToken},
                       {"account", accountJson(account)}};
}

QString Backend::revocationDetail(const QString& reason)
{
    if (reason == QLatin1String("single_device_policy"))
        return QStringLiteral("登录状态已被新的设备会话替换");
    if (reason == QLatin1String("admin_status_changed"))
        return QStringLiteral("当前设备会话版本已失效");
    // Any other reason, such as password_reset, gets this general text.
    return QStringLiteral("当前设备会话已失效");
}

// Removes one session together with both of its tokens. An unknown id does nothing, so revoking
// twice does no harm. With an empty reason the session ends without an event.
void Backend::revokeSession(const QString& sessionId, const QString& reason, const QString& detail)
{
    const auto it = m_sessions.constFind(sessionId);
    if (it == m_sessions.constEnd())
        return;
    // Copied because the erase below destroys the entry, while its tokens and ids are still
    // needed.
    const Session session = *it;
    m_sessions.erase(it);
    if (!session.accessToken.isEmpty()) {
        m_accessTokens.remove(session.accessToken);
        // The dead token is kept along with the detail, so the reason the session ended is not
        // lost with it.
        m_deadAccessTokens.insert(session.accessToken, detail);
    }
    m_refreshTokens.remove(session.refreshToken);
    if (!reason.isEmpty()) {
        const QJsonObject event{{"type", "session_revoked"},
                                {"sentAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                                {"reason", reason},
                                {"sessionID", session.id}};
        pushEvent(session.accountId, session.id, QStringLiteral("session_revoked"), compact(event), true);
    }
}

void Backend::revokeAccountSessions(const QString& accountId, const QString& reason, const QString& detail,
                                    const QString& exceptSessionId)
{
    // The ids are collected first because revokeSession erases from m_sessions, which must not
    // happen while the loop walks it.
    QStringList ids;
    for (const Session& s : std::as_const(m_sessions))
        if (s.accountId == accountId && s.id != exceptSessionId)
            ids.append(s.id);
    for (const QString& id : ids)
        revokeSession(id, reason, detail);
}

HttpResponse Backend::publicConfig(const HttpRequest& request)
{
    if (auto error = checkClientHeaders(request))
        return *error;
    // Needs no session, so a client can fetch this before signing in. The installation comes from
    // the header, as there is no body to name it.
    return ok(configFor(QString::fromUtf8(request.header("X-Quillorbit-Install-ID"))));
}

HttpResponse Backend::bootstrap(const HttpRequest& request)
{
    Session* session = nullptr;
    // admit either returns the response to send or fills in the session, so the pointer may be
    // used only after this check.
    if (auto error = admit(request, &session, nullptr))
        return *error;
    return ok(QJsonObject{{"account", accountJson(m_accounts[session->accountId])},
                          {"config", configFor(QString::fromUtf8(request.header("X-Quillorbit-Install-ID")))}});
}

HttpResponse Backend::feedback(const HttpRequest& request)
{
    Session* session = nullptr;
    QJsonObject body;
    if (auto error = admit(request, &session, &body))
        return *error;
    BodyCheck check(body);
    // The id is the client's own and goes back in the answer, so the client can match the two.
    const QString id = check.text(QStringLiteral("feedback_id"));
    check.text(QStringLiteral("message"));
    check.boolean(QStringLiteral("include_log"));
    check.string(QStringLiteral("install_id"));
    check.string(QStringLiteral("platform"));
    for (const char* key : {"device_name", "app_version", "app_build", "current_mode", "recent_log_excerpt"})
        check.optionalString(QString::fromLatin1(key));
    if (!check.ok())
        return invalid(check);
    // Stored only once all the checks have passed, and stored whole, including fields that were
    // not checked.
    m_feedback.append(body);
    return ok(QJsonObject{{"accepted", true}, {"feedbackID", id}, {"notificationQueued", true}});
}

HttpResponse Backend::faultReport(const HttpRequest& request)
{
    // The intake takes reports with or without a signed-in session and needs
    // none of the client headers: the body carries the installation facts.
    QJsonObject body;
    if (auto error = parseObject(request, body))
        return *error;
    BodyCheck check(body);
    const QString id = check.text(QStringLiteral("report_id"));
    for (const char* key : {"event_type", "severity", "category", "title", "summary", "fingerprint", "occurred_at",
                            "install_id", "platform"})
        check.string(QString::fromLatin1(key));
    const QJsonObject metadata = check.object(QStringLiteral("metadata"));
    // Metadata keys are free but the values must be strings. {"retries": 3} yields an error
    // located at metadata, retries, and the loop goes on to report the other bad values too.
    for (auto it = metadata.begin(); it != metadata.end(); ++it)
        if (!it.value().isString())
            check.nested(QJsonArray{QStringLiteral("metadata"), it.key()}, QStringLiteral("str type expected"),
                         QStringLiteral("type_error.str"));
    for (const char* key : {"device_name", "app_version", "app_build", "current_mode", "recent_log_excerpt"})
        check.optionalString(QString::fromLatin1(key));
    if (!check.ok())
        return invalid(check);
    m_faultReports.append(body);
    return HttpResponse::json(202, compact(QJsonObject{{"accepted", true}, {"reportID", id}}));
}

HttpResponse Backend::sendVerification(const HttpRequest& request)
{
    QJsonObject body;
    if (auto error = admit(request, nullptr, &body))
        return *error;
    BodyCheck check(body);
    const QString email = check.text(QStringLiteral("email"));
    const QString purpose = check.string(QStringLiteral("purpose"));
    // A second check on the same field: string() looks at the type, this one limits the value to
    // the two purposes handled below.
    check.oneOf(QStringLiteral("purpose"), purpose, {QStringLiteral("register"), QStringLiteral("password_reset")});
    checkClientFields(check);
    if (!check.ok())
        return invalid(check);
    if (!looksLikeEmail(email))
        return HttpResponse::detail(400, QStringLiteral("邮箱格式不正确"));
    // The two purposes need opposite answers: registering wants an address that is still free, a
    // reset wants one that has an account.
    const bool registered = accountByEmail(email) != nullptr;
    if (purpose == QLatin1String("register") && registered)
        return HttpResponse::detail(409, QStringLiteral("该邮箱已注册，请直接登录"));
    if (purpose == QLatin1String("password_reset") && !registered)
        return HttpResponse::detail(404, QStringLiteral("该邮箱尚未注册"));

    Challenge challenge;
    challenge.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    challenge.email = email;
    challenge.purpose = purpose;
    // Padded to six digits, so 42 becomes 000042 and the code always has the same length.
    challenge.code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // Ten minutes, counted in UTC like the time it is compared with in checkChallenge.
    challenge.expiresAt = QDateTime::currentDateTimeUtc().addSecs(600);
    m_challenges.insert(challenge.id, challenge);
    m_challengeOrder.push_back(challenge.id);
    // The code is not part of the response, so this line is where a developer reads it.
    say(QStringLiteral("verification code for %1 (%2): %3").arg(email, purpose, challenge.code));
    return ok(QJsonObject{{"challengeID", challenge.id},
                          {"expiresAt", challenge.expiresAt.toString(Qt::ISODate)},
                          {"resendAfterSeconds", 60}});
}

// Looks up a challenge and returns an error response, or nullopt with the pointer set. It does not
// mark the challenge as used: the caller does that once its own remaining checks have passed. The
// pointer leads into m_challenges, so it must be used before that table changes.
std::optional<HttpResponse> Backend::checkChallenge(const QString& id, const QString& code, const QString& purpose,
                                                    const QString& email, const QDateTime& now, Challenge*& challenge)
{
    auto it = m_challenges.find(id);
    // Unknown, made for another purpose or address, already used and expired all get the same
    // answer. The address is compared without regard to case, and a challenge still counts at the
    // exact moment it expires.
    if (it == m_challenges.end() || it->purpose != purpose || it->email.toLower() != email.toLower() || it->used
        || it->expiresAt < now)
        return HttpResponse::detail(400, QStringLiteral("验证码已失效，请重新获取"));
    if (it->code != code.trimmed())
        return HttpResponse::detail(400, QStringLiteral("验证码错误"));
    challenge = &*it;
    return std::nullopt;
}

// Counts the attempt, then checks the limits, the terms and the challenge, and only then creates
// the account and signs it in. The order decides what a failed request costs: an attempt, but not
// the challenge.
HttpResponse Backend::registerAccount(const HttpRequest& request)
{
    QJsonObject body;
    if (auto error = admit(request, nullptr, &body))
        return *error;
    BodyCheck check(body);
    const QString email = check.text(QStringLiteral("email"));
    const QString password = check.text(QStringLiteral("password"));
    const QString challengeId = check.text(QStringLiteral("challenge_id"));
    const QString code = check.text(QStringLiteral("verification_code"));
    const bool accepted = check.boolean(QStringLiteral("accepted_terms"));
    checkClientFields(check);
    if (!check.ok())
        return invalid(check);
    const QString installId = body.value("install_id").toString();

    // Attempts are counted per installation within the policy's window.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A first request from an installation creates its empty list here.
    auto& attempts = m_registrationAttempts[installId];
    // One day when the policy names no window.
    const qint64 window = m_authPolicy.value("registrationAttemptWindowSeconds").toInteger(86400);
    // Attempts that are a full window old or older drop out, so the limit slides with time and
    // needs no reset.
    std::erase_if(attempts, [&](const QDateTime& t) { return t.secsTo(now) >= window; });
    // With the default of 3, the fourth attempt inside the window gets 429. It is refused before
    // it is recorded, so repeated refusals do not lengthen the wait.
    if (attempts.size() >= size_t(m_authPolicy.value("maxRegistrationAttemptsPerInstallWindow").toInteger(3)))
        return HttpResponse::detail(429, QStringLiteral("当前设备注册尝试过于频繁，请稍后再试"));
    // Recorded before the remaining checks, so an attempt that fails on the terms or on a wrong
    // code counts as well.
    attempts.push_back(now);
    // A separate limit on accounts actually created. It has no window, so waiting does not lift
    // it.
    if (m_registrationsByInstall.value(installId) >= m_authPolicy.value("maxSuccessfulRegistrationsPerInstall").toInteger(3))
        return HttpResponse::detail(429, QStringLiteral("当前设备注册账号数量已达上限"));

    if (!accepted)
        return HttpResponse::detail(400, QStringLiteral("请先阅读并同意用户协议和隐私政策"));
    Challenge* challenge = nullptr;
    if (auto error = checkChallenge(challengeId, code, QStringLiteral("register"), email.trimmed(), now, challenge))
        return *error;
    // sendVerification already looked, but the address may have been registered since the code was
    // sent.
    if (accountByEmail(email))
        return HttpResponse::detail(409, QStringLiteral("该邮箱已注册，请直接登录"));
    // Marked only now, so a request turned down above leaves the challenge open for another try.
    challenge->used = true;
    m_registrationsByInstall[installId] += 1;

    Account account{QUuid::createUuid().toString(QUuid::WithoutBraces), email.trimmed(), password, {}};
    m_accounts.insert(account.id, account);
    return ok(issueSession(account, installId));
}

HttpResponse Backend::login(const HttpRequest& request)
{
    QJsonObject body;
    if (auto error = admit(request, nullptr, &body))
        return *error;
    BodyCheck check(body);
    const QString email = check.text(QStringLiteral("email"));
    const QString password = check.text(QStringLiteral("password"));
    const QString turnstileToken = check.optionalString(QStringLiteral("turnstile_token")).trimmed();
    checkClientFields(check);
    if (!check.ok())
        return invalid(check);
    const QString installId = body.value("install_id").toString();

    // Read through configFor rather than from the stored policy, so an installation that is
    // already trusted is not asked again.
    const QJsonObject policy = configFor(installId).value("authPolicy").toObject();
    bool passedCheck = false;
    if (policy.value("loginTurnstileEnabled").toBool() && policy.value("loginTurnstileRequiredForCurrentInstall").toBool()) {
        if (turnstileToken.isEmpty())
            return HttpResponse::detail(403, QStringLiteral("请先完成安全验证"));
        // remove() returns false for an unknown token and takes a known one out, so each token
        // passes once. It is spent even if the password below turns out to be wrong.
        if (!m_turnstileTokens.remove(turnstileToken))
            return HttpResponse::detail(403, QStringLiteral("安全验证失败，请重新验证"));
        passedCheck = true;
    }
    Account* account = accountByEmail(email);
    // An unknown address and a wrong password get the same answer.
    if (!account || account->password != password)
        return HttpResponse::detail(401, QStringLiteral("邮箱或密码错误"));
    // Trust is recorded only after the password has matched too. From then on configFor reports
    // the check as not required for this installation.
    if (passedCheck)
        m_trustedInstalls.insert(installId);
    return ok(issueSession(*account, installId));
}

HttpResponse Backend::resetPassword(const HttpRequest& request)
{
    QJsonObject body;
    if (auto error = admit(request, nullptr, &body))
        return *error;
    BodyCheck check(body);
    const QString email = check.text(QStringLiteral("email"));
    const QString challengeId = check.text(QStringLiteral("challenge_id"));
    const QString code = check.text(QStringLiteral("verification_code"));
    const QString newPassword = check.text(QStringLiteral("new_password"));
    checkClientFields(check);
    if (!check.ok())
        return invalid(check);
    Account* account = accountByEmail(email);
    if (!account)
        return HttpResponse::detail(404, QStringLiteral("该邮箱尚未注册"));
    Challenge* challenge = nullptr;
    // The stored address of the account is passed, not the one typed in the request.
    if (auto error = checkChallenge(challengeId, code, QStringLiteral("password_reset"), account->email,
                                    QDateTime::currentDateTimeUtc(), challenge))
        return *error;
    challenge->used = true;
    account->password = newPassword;
    // Ends all sessions of the account, with no exception for the caller, so every device has to
    // sign in with the new password.
    revokeAccountSessions(account->id, QStringLiteral("password_reset"), revocationDetail(QStringLiteral("password_reset")));
    return HttpResponse::empty(204);
}

HttpResponse Backend::me(const HttpRequest& request)
{
    Session* session = nullptr;
    if (auto error = admit(request, &session, nullptr))
        return *error;
    // The same account object that login returns, without tokens.
    return ok(accountJson(m_accounts[session->accountId]));
}

HttpResponse Backend::refresh(const HttpRequest& request)
{
    QJsonObject body;
    // No session is asked of admit: the refresh token in the body identifies it, since the access
    // token may have run out.
    if (auto error = admit(request, nullptr, &body))
        return *error;
    BodyCheck check(body);
    const QString refreshToken = check.text(QStringLiteral("refresh_token"));
    if (!check.ok())
        return invalid(check);
    const auto found = m_refreshTokens.constFind(refreshToken);
    if (found == m_refreshTokens.constEnd())
        return HttpResponse::detail(401, QStringLiteral("refresh token 已失效"));
    // A reference, so the session is changed in place. Its id stays the same and only the tokens
    // are replaced. The id is read through the iterator here, before the removal below makes that
    // iterator invalid.
    Session& session = m_sessions[*found];
    // Rotation: both old tokens stop working.
    m_refreshTokens.remove(session.refreshToken);
    // A session may have no access token at the moment, and an empty one must not enter the
    // tables.
    if (!session.accessToken.isEmpty()) {
        m_accessTokens.remove(session.accessToken);
        // The text speaks of an expired token, not of a revoked session, because the session
        // itself goes on.
        m_deadAccessTokens.insert(session.accessToken, QStringLiteral("access token 无效或已过期"));
    }
    session.accessToken = newToken("at-");
    session.refreshToken = newToken("rt-");
    // Both new tokens must be entered under the session's id, or the client would be locked out
    // with the tokens it is about to receive.
    m_accessTokens.insert(session.accessToken, session.id);
    m_refreshTokens.insert(session.refreshToken, session.id);
    return ok(QJsonObject{{"accessToken", session.accessToken},
                          {"refreshToken", session.refreshToken},
                          {"account", accountJson(m_accounts[session.accountId])}});
}

HttpResponse Backend::logout(const HttpRequest& request)
{
    Session* session = nullptr;
    QJsonObject body;
    // Here both are needed: the session to end and the body to check.
    if (auto error = admit(request, &session, &body))
        return *error;
    BodyCheck check(body);
    const QString refreshToken = check.text(QStringLiteral("refresh_token"));
    if (!check.ok())
        return invalid(check);
    // Signing out ends the caller's session; its streams end without an event.
    const QString sessionId = session->id;
    for (EventStream& stream : m_eventStreams)
        if (stream.sessionId == sessionId && stream.connection && !stream.stopped) {
            // Marked at once although the stream ends later, so the stream counts as stopped
            // before the queued action has run.
            stream.stopped = true;
            // The connection may be gone by the time the action runs, so the captured pointer is
            // tested again there.
            stream.connection->queueAction([c = stream.connection] { if (c) c->endStream(); });
        }
    // The empty reason is what keeps revokeSession from sending an event. The session pointer must
    // not be used after this call, which is why the id was copied.
    revokeSession(sessionId, {}, QStringLiteral("当前设备会话已失效"));
    Q_UNUSED(refreshToken);
    return HttpResponse::empty(204);
}
