/*
 * Signs accounts in and out against the backend and keeps the stored session in step with its
 * answers. Sign-in and registration save the session they receive; password reset and code sending
 * leave the store alone. A restore checks the stored access token, renews it with the refresh
 * token if it is refused, and writes back only if the store still holds the tokens it read.
 * Restores on one store share a single flight, kept in a static map on the main thread, and each
 * caller waits for it under its own cancel token.
 */
#include "backend/RemoteAuthenticationService.h"

#include "backend/RequestFrame.h"
#include "core/Json.h"
#include "core/KnownSecrets.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "storage/AuthSessionStore.h"

#include <QCoreApplication>

#include <coroutine>
#include <map>
#include <vector>

using RequestFrame::FrameClient;
using Context = std::shared_ptr<const ClientContext>;

namespace {

// ---------------------------------------------------------------------------
// Request bodies: snake_case keys, absent optionals left out.

void putClientFields(JsonWriter& w, const RemoteAuthenticationConfiguration& c)
{
    // Added to the bodies of code sending, registration, login and password reset; the refresh and
    // logout bodies carry the refresh token alone.
    w.put("install_id", c.installID)
        .put("platform", c.platform)
        .put("device_name", c.deviceName)
        .put("app_version", c.appVersion);
}

QByteArray refreshRequest(const QString& refreshToken)
{
    JsonWriter w;
    w.put("refresh_token", refreshToken);
    return Json::serialize(w.object());
}

// ---------------------------------------------------------------------------
// Frame of this client

HttpRequest makeRequest(const ClientContext& context, const QString& path, const QByteArray& method,
                        const std::optional<QByteArray>& body, const std::optional<QString>& authorizedBy)
{
    HttpRequest request;
    request.url = RequestFrame::requestURL(context.configuration, path);
    request.method = method;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json");
    RequestFrame::applyClientHeaders(request, context.configuration);
    // Trimming serves the test alone: a token of spaces sends no header, while any other token
    // goes out exactly as stored.
    if (authorizedBy && !TextUtils::trimmed(*authorizedBy).isEmpty())
        request.setHeader("Authorization", "Bearer " + authorizedBy->toUtf8());
    request.body = body;
    return request;
}

// Hands back the answer unchecked, so that restoreOnce can look at the status of a refresh itself;
// the other callers validate it next.
QCoro::Task<HttpResponse> send(Context context, QString path, QByteArray method, std::optional<QByteArray> body,
                               std::optional<QString> authorizedBy, std::optional<CancelToken> cancel)
{
    HttpRequest request = makeRequest(*context, path, method, body, authorizedBy);
    co_return co_await context->session->send(std::move(request), cancel);
}

// A token marks the request authenticated even when it is too blank to send.
template <class Response>
Response decodeAnswer(const HttpResponse& response, bool isAuthenticatedRequest)
{
    // The order decides what the caller sees: a server refusal keeps its own error kind, and only
    // a successful status with an empty or undecodable body becomes invalidResponse.
    RequestFrame::validateResponse(response, FrameClient::authentication, isAuthenticatedRequest);
    if (response.body.isEmpty())
        throw AuthenticationError::invalidResponse();
    try {
        return Json::decode<Response>(response.body);
    } catch (const JsonError&) {
        throw AuthenticationError::invalidResponse();
    }
}

template <class Response>
QCoro::Task<Response> performJSONRequest(Context context, QString path, QByteArray method,
                                         std::optional<QByteArray> body, std::optional<QString> authorizedBy,
                                         std::optional<CancelToken> cancel)
{
    const bool authenticated = authorizedBy.has_value();
    const HttpResponse response = co_await send(context, path, method, body, authorizedBy, cancel);
    co_return decodeAnswer<Response>(response, authenticated);
}

QCoro::Task<> performEmptyRequest(Context context, QString path, QByteArray method, std::optional<QByteArray> body,
                                  std::optional<QString> authorizedBy, std::optional<CancelToken> cancel)
{
    const bool authenticated = authorizedBy.has_value();
    const HttpResponse response = co_await send(context, path, method, body, authorizedBy, cancel);
    // The body is not looked at, so a success without content is fine here.
    RequestFrame::validateResponse(response, FrameClient::authentication, authenticated);
}

// ---------------------------------------------------------------------------
// The stored session, changed only while it still holds what a restore read

bool sameTokens(const AuthSession& a, const AuthSession& b)
{
    // The account is left out on purpose of identity: two sessions with equal tokens count as the
    // same one even if the account details differ.
    return a.accessToken == b.accessToken && a.refreshToken == b.refreshToken;
}

// Saves `fresh` when the store still holds the tokens of `loaded`; else
// leaves the newer state alone and reports it.
std::optional<AuthSession> saveIfUnchanged(const AuthSessionStore& store, const AuthSession& loaded,
                                           const AuthSession& fresh)
{
    // Loaded again because a sign-in or sign-out may have run while the request was under way.
    // With tokens A read at the start, a store still holding A takes the fresh session; one
    // holding B keeps it and B is returned; an empty one stays empty and nullopt is returned, so a
    // restore cannot undo a sign-out. No await lies between this load and the save, so other
    // main-thread work cannot slip in.
    const std::optional<AuthSession> current = store.load();
    if (current && sameTokens(*current, loaded)) {
        store.save(fresh);
        return fresh;
    }
    debugLog(QStringLiteral("auth"), QStringLiteral("restore result not saved: the stored session changed meanwhile"));
    return current;
}

// The backend ended the session we read. Clears the store and throws when it
// still holds that session; when a sign-in or sign-out has replaced it
// meanwhile, the refusal is stale and the newer state is the answer.
std::optional<AuthSession> endSession(const AuthSessionStore& store, const AuthSession& loaded,
                                      const AuthenticationError& error)
{
    std::optional<AuthSession> current;
    try {
        current = store.load();
    } catch (const std::exception&) {
        store.clear(); // unreadable: nothing newer to keep
        throw error;
    }
    if (current && !sameTokens(*current, loaded)) {
        debugLog(QStringLiteral("auth"), QStringLiteral("stale refusal ignored: the stored session changed meanwhile"));
        return current;
    }
    // Reached with either the refused session or nothing in the store; a newer session has already
    // been returned above.
    store.clear();
    if (!current)
        return std::nullopt; // signed out meanwhile
    throw error;
}

// Asks for the account with the stored access token first. Success refreshes the saved account, a
// replaced or revoked session ends at once, and a plain unauthorized leads to one renewal. The
// steps take no cancel token, because the result belongs to all callers waiting on the flight.
QCoro::Task<std::optional<AuthSession>> restoreOnce(Context context)
{
    const AuthSessionStore& store = *context->sessionStore;
    const std::optional<AuthSession> loaded = store.load();
    if (!loaded)
        co_return std::nullopt;

    std::optional<AuthenticatedAccount> account;
    // Kept for use after the try block, since co_await is not allowed in a catch handler. Errors
    // of other types, such as a TransportError when the network is down, leave from here with the
    // store untouched.
    std::optional<AuthenticationError> refusal;
    try {
        account = co_await performJSONRequest<AuthenticatedAccount>(context, QStringLiteral("/v1/auth/me"), "GET",
                                                                    std::nullopt, loaded->accessToken, std::nullopt);
    } catch (const AuthenticationError& error) {
        refusal = error;
    }
    // The tokens stay as they were; just the account is replaced by the one received. Past this
    // line refusal is set, because the request either returned an account or threw.
    if (account)
        co_return saveIfUnchanged(store, *loaded, AuthSession{loaded->accessToken, loaded->refreshToken, *account});

    if (refusal->kind() == AuthenticationError::Kind::sessionReplaced
        || refusal->kind() == AuthenticationError::Kind::sessionRevoked)
        co_return endSession(store, *loaded, *refusal);
    // Something other than an expired token went wrong, so the stored session is kept for a later
    // attempt.
    if (refusal->kind() != AuthenticationError::Kind::unauthorized)
        throw *refusal;

    // One renewal with the refresh token; it carries no access token.
    const HttpResponse response = co_await send(context, QStringLiteral("/v1/auth/refresh"), "POST",
                                                refreshRequest(loaded->refreshToken), std::nullopt, std::nullopt);
    // Tested on the raw status before decodeAnswer, which would throw without clearing the store.
    // Other failures of the renewal do go through decodeAnswer and keep the stored session.
    if (response.status == 401) // the refresh token is refused: the session is over
        co_return endSession(store, *loaded, AuthenticationError::unauthorized());
    const AuthSession renewed = decodeAnswer<AuthSession>(response, false);
    co_return saveIfUnchanged(store, *loaded, renewed);
}

// ---------------------------------------------------------------------------
// Single-flight restore per store. Main thread only.

struct FlightWaiter {
    std::coroutine_handle<> handle;
    // The end of the flight and a cancellation can both queue a resume for the same waiter. A
    // coroutine handle may be resumed once per suspension, so the first call sets this and the
    // second does nothing.
    bool resumed = false;
    bool cancelled = false;
    CancelToken::Subscription subscription;
};

// State shared by one running restore and its waiters. When done is true, either error is set or
// result holds the outcome, where nullopt means that there is no session.
struct RestoreFlight {
    bool done = false;
    std::optional<AuthSession> result;
    std::exception_ptr error;
    std::vector<std::shared_ptr<FlightWaiter>> waiters;
};

// Keyed by the store's address, so service objects built separately on one store find the same
// flight. An entry exists just while its restore runs.
std::map<const AuthSessionStore*, std::shared_ptr<RestoreFlight>>& runningRestores()
{
    static std::map<const AuthSessionStore*, std::shared_ptr<RestoreFlight>> flights;
    return flights;
}

// Resumes through the event loop and not in place, so a caller's code does not run inside the loop
// over the waiters or inside the token's cancel callback. The weak pointer turns a call that
// arrives after the waiter is gone into a no-op.
void resumeLater(const std::weak_ptr<FlightWaiter>& weak, bool cancelled)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, cancelled] {
            auto waiter = weak.lock();
            if (!waiter || waiter->resumed)
                return;
            // Both flags are set before resume(), because the coroutine runs on inside that call
            // and reads cancelled in await_resume. The local shared_ptr keeps the waiter alive
            // meanwhile.
            waiter->resumed = true;
            waiter->cancelled = cancelled;
            waiter->handle.resume();
        },
        Qt::QueuedConnection);
}

// Waits for the flight, or for the caller's own cancellation (which leaves
// the flight running for the others).
class FlightAwaiter {
public:
    FlightAwaiter(std::shared_ptr<RestoreFlight> flight, std::optional<CancelToken> cancel)
        : m_flight(std::move(flight))
        , m_cancel(std::move(cancel))
    {
    }
    // A flight can be done before anyone waits: with an empty store restoreOnce returns without
    // suspending.
    bool await_ready() const { return m_flight->done || (m_cancel && m_cancel->isCancelled()); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waiter = std::make_shared<FlightWaiter>();
        m_waiter->handle = handle;
        m_flight->waiters.push_back(m_waiter);
        if (m_cancel) {
            // The waiter owns the subscription, so a callback holding a strong pointer back to it
            // would form a cycle.
            std::weak_ptr<FlightWaiter> weak = m_waiter;
            m_waiter->subscription = m_cancel->onCancel([weak] { resumeLater(weak, true); });
        }
    }
    // True when the caller was cancelled before the flight ended.
    bool await_resume()
    {
        if (m_waiter)
            m_waiter->subscription.reset();
        if (m_waiter)
            return m_waiter->cancelled;
        // Without a waiter the coroutine never suspended, so the flight was done or the token
        // already cancelled. If both hold, the finished result wins.
        return !m_flight->done;
    }

private:
    std::shared_ptr<RestoreFlight> m_flight;
    std::optional<CancelToken> m_cancel;
    std::shared_ptr<FlightWaiter> m_waiter;
};

QCoro::Task<> runFlight(Context context, std::shared_ptr<RestoreFlight> flight)
{
    try {
        flight->result = co_await restoreOnce(context);
    } catch (...) {
        // Stored rather than thrown, since nobody awaits this task; restoreShared rethrows it in
        // each waiting caller.
        flight->error = std::current_exception();
    }
    auto& flights = runningRestores();
    // Removed before the waiters are resumed, so a caller that restores again starts a new flight
    // instead of joining the finished one.
    if (auto it = flights.find(context->sessionStore.get()); it != flights.end() && it->second == flight)
        flights.erase(it);
    flight->done = true;
    for (const auto& waiter : flight->waiters)
        resumeLater(waiter, false);
}

QCoro::Task<std::optional<AuthSession>> restoreShared(Context context, std::optional<CancelToken> cancel)
{
    if (cancel && cancel->isCancelled())
        throw TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled"));
    auto& flights = runningRestores();
    std::shared_ptr<RestoreFlight> flight;
    if (auto it = flights.find(context->sessionStore.get()); it != flights.end()) {
        // Joins the running restore, so the refresh token is not sent once per caller. The flight
        // goes on using the configuration and transport of whoever started it.
        flight = it->second;
    } else {
        flight = std::make_shared<RestoreFlight>();
        // Entered in the map before runFlight is called. A QCoro task starts running at once and
        // may finish inside that call; entered afterwards, the finished flight would never be
        // erased and later restores would keep getting its old result.
        flights[context->sessionStore.get()] = flight;
        auto detached = runFlight(context, flight); // keeps running on its own
    }
    const bool cancelled = co_await FlightAwaiter(flight, cancel);
    if (cancelled)
        throw TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled"));
    if (flight->error)
        std::rethrow_exception(flight->error);
    // A copy: QCoro moves from an lvalue given to co_return, and the result is shared.
    co_return std::optional<AuthSession>(flight->result);
}

// ---------------------------------------------------------------------------

QCoro::Task<AuthSession> signInAndSave(Context context, QString path, QByteArray body, std::optional<CancelToken> cancel)
{
    // A refused, cancelled or undecodable sign-in throws here, before the save, so a session
    // already stored stays as it was.
    AuthSession session = co_await performJSONRequest<AuthSession>(context, path, "POST", body, std::nullopt, cancel);
    context->sessionStore->save(session);
    co_return session;
}

QCoro::Task<> signOutNow(Context context, std::optional<CancelToken> cancel)
{
    const AuthSessionStore& store = *context->sessionStore;
    std::optional<AuthSession> loaded;
    // An unreadable store counts as holding no session: it is still cleared, and no logout is sent
    // because there are no tokens to send.
    try {
        loaded = store.load();
    } catch (const std::exception&) {
    }
    // Cleared before the logout goes out, so a sign-in that completes while
    // it is on its way keeps its session.
    store.clear();
    if (!loaded)
        co_return;
    // The local sign-out has already taken effect, so a failed request is logged and does not
    // reach the caller.
    try {
        co_await performEmptyRequest(context, QStringLiteral("/v1/auth/logout"), "POST",
                                     refreshRequest(loaded->refreshToken), loaded->accessToken, cancel);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("auth"), QStringLiteral("logout request failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

RemoteAuthenticationService::RemoteAuthenticationService(RemoteAuthenticationConfiguration configuration,
                                                         std::shared_ptr<const AuthSessionStore> sessionStore,
                                                         Scheduler& scheduler, std::shared_ptr<HttpTransport> session)
    : m_context(std::make_shared<const ClientContext>(ClientContext{
          std::move(configuration), std::move(sessionStore), session ? std::move(session) : makeSession(scheduler),
          &scheduler}))
{
}

// The wrapped pointer does not own the store, so the store has to outlive the operations started
// here.
RemoteAuthenticationService::RemoteAuthenticationService(RemoteAuthenticationConfiguration configuration,
                                                         const AuthSessionStore& sessionStore, Scheduler& scheduler,
                                                         std::shared_ptr<HttpTransport> session)
    : RemoteAuthenticationService(std::move(configuration), std::shared_ptr<const AuthSessionStore>(std::shared_ptr<void>(), &sessionStore),
                                 scheduler, std::move(session))
{
}

RemoteAuthenticationService::~RemoteAuthenticationService() = default;

std::shared_ptr<HttpTransport> RemoteAuthenticationService::makeSession(Scheduler& scheduler)
{
    // Much shorter than the app client's limits, 15 s without data and 20 s overall, since there
    // is no long-lived stream here.
    return std::make_shared<HttpTransport>(scheduler, HttpTimeouts{std::chrono::seconds(15), std::chrono::seconds(20)});
}

QCoro::Task<VerificationChallenge> RemoteAuthenticationService::sendVerificationCode(QString email,
                                                                                     VerificationPurpose purpose,
                                                                                     std::optional<CancelToken> cancel)
{
    // The body is complete before the coroutine starts, and the context goes in by value, so the
    // request does not need this object afterwards. The methods below follow the same pattern.
    JsonWriter w;
    w.put("email", email).put("purpose", enumRawValue(purpose));
    putClientFields(w, m_context->configuration);
    return performJSONRequest<VerificationChallenge>(m_context, QStringLiteral("/v1/auth/verification/send"), "POST",
                                                     Json::serialize(w.object()), std::nullopt, std::move(cancel));
}

QCoro::Task<AuthSession> RemoteAuthenticationService::register_(QString email, QString password, bool acceptedTerms,
                                                                QString challengeID, QString verificationCode,
                                                                std::optional<CancelToken> cancel)
{
    // Done before the password enters a body or a request, so it is on record whatever happens to
    // the call later.
    KnownSecrets::remember(KnownSecrets::Kind::password, password);
    JsonWriter w;
    w.put("email", email)
        .put("password", password)
        .put("challenge_id", challengeID)
        .put("verification_code", verificationCode)
        .put("accepted_terms", acceptedTerms);
    putClientFields(w, m_context->configuration);
    return signInAndSave(m_context, QStringLiteral("/v1/auth/register"), Json::serialize(w.object()), std::move(cancel));
}

QCoro::Task<AuthSession> RemoteAuthenticationService::login(QString email, QString password,
                                                            std::optional<QString> turnstileToken,
                                                            std::optional<CancelToken> cancel)
{
    KnownSecrets::remember(KnownSecrets::Kind::password, password);
    JsonWriter w;
    // Without a Turnstile token the key is missing from the body, not null.
    w.put("email", email).put("password", password).put("turnstile_token", turnstileToken);
    putClientFields(w, m_context->configuration);
    return signInAndSave(m_context, QStringLiteral("/v1/auth/login"), Json::serialize(w.object()), std::move(cancel));
}

QCoro::Task<> RemoteAuthenticationService::resetPassword(QString email, QString newPassword, QString challengeID,
                                                         QString verificationCode, std::optional<CancelToken> cancel)
{
    KnownSecrets::remember(KnownSecrets::Kind::password, newPassword);
    JsonWriter w;
    w.put("email", email)
        .put("challenge_id", challengeID)
        .put("verification_code", verificationCode)
        .put("new_password", newPassword);
    putClientFields(w, m_context->configuration);
    // No session comes out of a reset; signing in with the new password is a separate call.
    return performEmptyRequest(m_context, QStringLiteral("/v1/auth/password/reset"), "POST",
                               Json::serialize(w.object()), std::nullopt, std::move(cancel));
}

QCoro::Task<std::optional<AuthSession>> RemoteAuthenticationService::restoreSession(std::optional<CancelToken> cancel)
{
    return restoreShared(m_context, std::move(cancel));
}

QCoro::Task<> RemoteAuthenticationService::signOut(std::optional<CancelToken> cancel)
{
    return signOutNow(m_context, std::move(cancel));
}

QCoro::Task<AuthSession> renewRefusedSession(std::shared_ptr<const ClientContext> context, QString refusedAccessToken,
                                             std::optional<CancelToken> cancel)
{
    // Built on the caller's own store and transport, so it joins a restore already running for
    // that store. It lives in this frame until the restore has been awaited.
    RemoteAuthenticationService authentication(context->configuration, context->sessionStore, *context->scheduler,
                                               context->session);
    const std::optional<AuthSession> session = co_await authentication.restoreSession(cancel);
    if (!session)
        throw AuthenticationError::missingStoredSession();
    // The restore can succeed with the token that was just refused, for example when the account
    // request accepts it. Trying again would present the same token, so this counts as
    // unauthorized. If A was refused and a renewal or another sign-in has put B in the store, B is
    // returned.
    if (session->accessToken == refusedAccessToken)
        throw AuthenticationError::unauthorized();
    co_return *session;
}
