// Account and backend session: failure filing, backend configuration and
// the update policy, the backend check, the signed-in bootstrap and
// sign-out, the account event stream and the start-up restore. The sign-in
// flows and their security check are in AppViewModelSignIn.cpp.
//
// Every awaited result is checked against the view model's liveness and the
// account generation (moved by every sign-in and sign-out): what was asked
// for an earlier account is dropped. A cancelled request is never shown and
// never filed.
#include "viewmodel/AppViewModel.h"

#include "AppInfo.h"
#include "backend/AuthenticationServicing.h"
#include "core/HttpTransport.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "diagnostics/LogRedaction.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/RecentHistoryStore.h"
#include "storage/RememberedPasswordStore.h"
#include "storage/UnarchivedHistoryStore.h"
#include "viewmodel/AwaitedResult.h"
#include "viewmodel/BackendClients.h"
#include "viewmodel/DesktopRoles.h"
#include "viewmodel/FaultReports.h"
#include "viewmodel/SignInRules.h"
#include "viewmodel/UpdatePolicy.h"

#include <cmath>
#include <stdexcept>

using namespace AccountFailures;

namespace {

const QString kHealth = QStringLiteral("health");
const QString kAppApi = QStringLiteral("app-api");
const QString kAppEvents = QStringLiteral("app-events");
const QString kAuth = QStringLiteral("auth");
// Also compared by value: applyRemoteUpdatePolicy recognises its own status line by this text and
// replaces it only while it still stands.
const QString kRequiresUpdateStatus = QStringLiteral("请更新后继续使用");

// Null when the exception is of another type. The pointer refers into the exception itself, so it
// is used only inside the handler that received it.
const AuthenticationError* asAuthenticationError(const std::exception& error)
{
    return dynamic_cast<const AuthenticationError*>(&error);
}

bool isNetworkFailure(const std::exception& error)
{
    return dynamic_cast<const TransportError*>(&error) != nullptr;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An https or http address with a host: what the built-in base URL must be.
bool formsBaseURL(const QString& text)
{
    // isValid alone is not enough: a bare host name without a scheme parses as a valid relative
    // path, with both scheme and host empty.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace

// --- Failure texts and fault filing ---

std::optional<QString> AppViewModel::sessionRecoveryFailureMessage(const AuthenticationError& error) const
{
    // A value means the session is over, and callers pass it to resetAuthenticationState as the
    // error text; nullopt means the stored session may stay. The restore flag goes in because the
    // answer may depend on whether the user or the start-up asked.
    return AccountFailures::sessionRecoveryFailureMessage(error, m_isAutoRestoringSession);
}

void AppViewModel::reportFault(QString category, QString title, QString summary, FaultReportSeverity severity,
                               QMap<QString, QString> metadata)
{
    // The mode is read now, so the report carries the mode at the time of the fault even if it
    // changes while the report is being filed. The task is not awaited: a QCoro task starts at
    // once and goes on by itself, with its own copies of the strings.
    fileFault(std::move(category), std::move(title), std::move(summary), severity, rawValue(m_preferences.mode),
              std::move(metadata));
}

void AppViewModel::reportFault(const FaultKind& kind, QMap<QString, QString> metadata)
{
    reportFault(kind.category, kind.title, kind.summary, kind.severity, std::move(metadata));
}

// Holds only a weak reference: a report whose view model is gone is dropped
// with the fault-report service it belonged to.
QCoro::Task<> AppViewModel::fileFault(QString category, QString title, QString summary, FaultReportSeverity severity,
                                      QString currentMode, QMap<QString, QString> metadata)
{
    // No member is touched after this await, so no liveness check has to follow it.
    co_await faultReportService().captureHandledFailure(std::move(category), std::move(title), std::move(summary),
                                                        severity, std::move(currentMode), std::move(metadata));
}

// --- Backend configuration ---

QString AppViewModel::currentBackendBaseURL() const
{
    return m_services.identity.backendBaseURL;
}

std::optional<QString> AppViewModel::currentAppVersion() const
{
    return m_services.identity.appVersion;
}

std::optional<QString> AppViewModel::currentAppBuild() const
{
    return m_services.identity.appBuild;
}

qint64 AppViewModel::currentAppBuildNumber() const
{
    return UpdatePolicy::buildNumber(currentAppBuild());
}

// Built afresh for each client, so every client gets the values that hold when it is made.
RemoteAuthenticationConfiguration AppViewModel::remoteAuthenticationConfiguration()
{
    const AppIdentity& identity = m_services.identity;
    return RemoteAuthenticationConfiguration{currentBackendBaseURL(), installationId(), identity.platform,
                                             identity.deviceName,     identity.appVersion, identity.appBuild};
}

// Clients made here and in remoteAppService are given the same session store, which is how a
// sign-in or sign-out made through one reaches the requests of the other.
std::unique_ptr<AuthenticationServicing> AppViewModel::authenticationService()
{
    return m_services.backendClients->makeAuthenticationService(remoteAuthenticationConfiguration(),
                                                                m_services.authSessionStore);
}

std::unique_ptr<AppApiClient> AppViewModel::remoteAppService()
{
    return m_services.backendClients->makeAppService(remoteAuthenticationConfiguration(), m_services.authSessionStore);
}

// --- Update policy ---

void AppViewModel::applyRemoteUpdatePolicy(const RemoteAppUpdatePolicy& policy)
{
    using namespace UpdatePolicy;
    using Kind = UpdateDecision::Kind;
    // The two prompts exclude each other: each branch below clears the one it does not set. A kind
    // that is neither none, required nor optional falls through to the end and leaves no prompt at
    // all.
    const UpdateDecision decision = decideUpdate(policy, currentAppVersion(), currentAppBuild());
    // A negative build from the server is shown as 0.
    const qint64 latestBuild = std::max<qint64>(0, policy.latestBuild);
    if (decision.kind == Kind::none) {
        setOptionalUpdatePrompt(std::nullopt);
        setRequiredUpdatePrompt(std::nullopt);
        return;
    }
    if (decision.kind == Kind::required) {
        setOptionalUpdatePrompt(std::nullopt);
        setRequiredUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::required, latestBuild,
                                                       decision.latestVersion, policy.downloadURL,
                                                       QStringLiteral("需要更新"), requiredUpdateMessage(policy)));
        setRuntimeStatusText(kRequiresUpdateStatus);
        return;
    }
    // Clearing a required prompt also clears its status line.
    setRequiredUpdatePrompt(std::nullopt);
    // Only the update text is replaced; a status some other flow has set meanwhile stays.
    if (m_runtimeStatusText == kRequiresUpdateStatus)
        setRuntimeStatusText(m_isSignedIn ? QStringLiteral("请选择模式") : QStringLiteral("准备就绪"));
    if (decision.kind == Kind::optional) {
        // The same optional update is offered once for as long as the launch state lives. If key K
        // was prompted and dismissed, a later check that yields K again returns here, and a prompt
        // for K that is still open is left as it is.
        if (m_state.launch.lastOptionalUpdatePromptedKey == decision.optionalPromptKey)
            return;
        setOptionalUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::optional, latestBuild,
                                                       decision.latestVersion, policy.downloadURL,
                                                       QStringLiteral("发现新版本"), optionalUpdateMessage(policy)));
        // Remembered when the prompt is shown, not when the user answers it, so a repeated check
        // cannot raise it a second time.
        m_state.launch.lastOptionalUpdatePromptedKey = decision.optionalPromptKey;
        return;
    }
    setOptionalUpdatePrompt(std::nullopt);
}

void AppViewModel::dismissOptionalUpdatePrompt()
{
    setOptionalUpdatePrompt(std::nullopt);
}

void AppViewModel::openOptionalUpdateDownload()
{
    // The prompt is closed even if the address was refused; the error line then says why nothing
    // opened. The required prompt, in contrast, stays up and its caller gets the result.
    openUpdateDownload(m_optionalUpdatePrompt);
    setOptionalUpdatePrompt(std::nullopt);
}

bool AppViewModel::openRequiredUpdateDownload()
{
    return openUpdateDownload(m_requiredUpdatePrompt);
}

// False only when an address was refused. With no prompt there is nothing to open, which counts as
// success.
bool AppViewModel::openUpdateDownload(const std::optional<AppUpdatePromptContext>& prompt)
{
    if (!prompt)
        return true;
    // The address comes from the server's policy and is never opened as received: it is resolved
    // with the backend base URL and the list of official hosts, and that list is derived from the
    // built-in URL rather than from the policy. No result means the address was refused.
    const std::optional<QUrl> url = UpdatePolicy::resolvedUpdateDownloadURL(
        prompt->downloadURL, currentBackendBaseURL(),
        UpdatePolicy::officialDownloadHosts(QString::fromUtf8(AppInfo::backendBaseUrl)));
    if (!url) {
        setErrorText(QStringLiteral("当前更新地址无效，请联系管理员检查正式下载链路"));
        return false;
    }
    m_services.urlOpener->open(*url);
    return true;
}

void AppViewModel::quitApplicationForRequiredUpdate()
{
    // Marked first, so the next start does not take this exit for a crash.
    if (m_services.markGracefulTermination)
        m_services.markGracefulTermination(rawValue(m_preferences.mode), currentAppVersion());
    m_services.applicationControl->quit();
}

// --- Busy flag and connection state ---

void AppViewModel::holdAuthLoading()
{
    // Holds are counted so that overlapping flows do not switch off each other's busy flag. With
    // the start-up restore holding (1) and a check started by the user (2), the end of the check
    // brings the count to 1 and the flag stays on until the restore ends.
    ++m_state.account.authLoadingHolds;
    setIsAuthLoading(true);
}

void AppViewModel::releaseAuthLoading()
{
    // Stops at zero: a negative count would swallow the next hold and leave the flag off while
    // work is running.
    m_state.account.authLoadingHolds = std::max(0, m_state.account.authLoadingHolds - 1);
    setIsAuthLoading(m_state.account.authLoadingHolds > 0);
}

// The start-up restore is over: its flag drops, and the busy flag unless a
// flow the user started meanwhile still holds it.
void AppViewModel::endAutomaticRestore()
{
    setIsAutoRestoringSession(false);
    // The exchange makes the start-up hold drop only once, however often this method runs.
    // Start-up can reach it more than once, and a second release would take away a hold that
    // belongs to another flow.
    if (std::exchange(m_state.account.startupHoldsAuthLoading, false))
        releaseAuthLoading();
    else
        setIsAuthLoading(m_state.account.authLoadingHolds > 0);
}

// For results only. The checking state is set directly, so the recorded time stays that of the
// last actual outcome.
void AppViewModel::markBackendConnection(BackendConnectionState state)
{
    setBackendConnectionState(state);
    setBackendConnectionCheckedAt(scheduler().wallNow());
}

// --- Backend connection check ---

QCoro::Task<> AppViewModel::refreshRemoteServerConnection(QString source, bool showsLoadingIndicator,
                                                          bool surfacesFailureToUser)
{
    // Becomes null when the view model is destroyed during an await. It has to be tested after
    // each await before any member is read.
    QPointer<AppViewModel> self(this);
    // Taking a new number makes all earlier checks outdated. Together with the account generation
    // below it decides whether the answer may still change anything.
    const quint64 check = m_state.account.connectionCheckGeneration.next();
    const quint64 account = m_state.account.accountGeneration.current();
    // This hold belongs to this call and has to be released on both ways out: the early return for
    // an unusable base URL and the end of the method.
    if (showsLoadingIndicator) {
        setErrorText(std::nullopt);
        holdAuthLoading();
    }
    setBackendConnectionState(BackendConnectionState::checking);
    setAuthAlert(std::nullopt);
    // Someone signed in keeps the account's status text; only the sign-in form reports the
    // progress of the check.
    if (!m_isSignedIn)
        setAuthStatusText(QStringLiteral("正在检查正式服务端状态"));
    // The monotonic clock, so a change of the system time during the request does not distort the
    // logged duration.
    const auto startedAt = scheduler().monotonicNow();
    const QString baseURL = currentBackendBaseURL();
    debugLog(kHealth, QStringLiteral("check start source=") + source + QStringLiteral(" url=") + baseURL);

    // No request is sent for an unusable address. The alert offers no retry, because the address
    // comes with the build and a second try would meet the same one.
    if (!formsBaseURL(baseURL)) {
        markBackendConnection(BackendConnectionState::unreachable);
        setAuthStatusText(QStringLiteral("正式服务端地址配置异常"));
        if (surfacesFailureToUser)
            presentAuthAlert(QStringLiteral("服务器配置异常"), QStringLiteral("客户端内置的服务地址不可用，请更换当前构建后再试。"),
                             false);
        debugLog(kHealth, QStringLiteral("check failed source=") + source + QStringLiteral(" reason=invalid-base-url"));
        reportFault(FaultCatalog::backendInvalidURL(), {{QStringLiteral("source"), source}});
        if (showsLoadingIndicator)
            releaseAuthLoading();
        co_return;
    }

    // Kept in a local so that the client outlives the request: the coroutine's frame holds it
    // until the answer is in.
    const std::unique_ptr<AppApiClient> client = remoteAppService();
    QCoro::Task<RemoteAppConfig> request = client->fetchPublicConfig();
    // The exception comes back as a value instead of being thrown, so the liveness and generation
    // tests run for success and failure alike before anything is handled.
    const Attempt<RemoteAppConfig> answer = co_await attempt(std::move(request));
    const std::optional<RemoteAppConfig>& config = answer.value;
    const std::exception_ptr& failure = answer.failure;
    if (!self)
        co_return;
    // A newer check, or a sign-in or sign-out meanwhile: what this one found is
    // no longer the latest word.
    const bool current = m_state.account.connectionCheckGeneration.isCurrent(check)
        && m_state.account.accountGeneration.isCurrent(account);

    if (config) {
        if (current) {
            markBackendConnection(BackendConnectionState::reachable);
            setAuthAlert(std::nullopt);
            applyRemoteAuthPolicy(config->authPolicy);
            applyRemoteUpdatePolicy(config->updatePolicy);
            // Relies on applyRemoteUpdatePolicy having run just before: the prompt it set or
            // cleared decides which status the user sees.
            if (!m_requiredUpdatePrompt) {
                if (!m_isSignedIn)
                    setAuthStatusText(QStringLiteral("已连接正式服务端，可直接登录或注册"));
            } else {
                setAuthStatusText(QStringLiteral("当前版本需要更新"));
                setRuntimeStatusText(kRequiresUpdateStatus);
            }
        }
        const double elapsedMs = double((scheduler().monotonicNow() - startedAt).count());
        const qint64 durationMs = std::isfinite(elapsedMs) ? qint64(elapsedMs) : 0;
        // An outdated success is logged too, marked as superseded, though it changed nothing
        // above.
        debugLog(kHealth, QStringLiteral("check succeeded source=") + source + QStringLiteral(" durationMs=")
                              + QString::number(durationMs) + QStringLiteral(" latestBuild=")
                              + QString::number(config->updatePolicy.latestBuild) + QStringLiteral(" minimumRequired=")
                              + QString::number(config->updatePolicy.minimumRequiredBuild)
                              + (current ? QString() : QStringLiteral(" superseded=true")));
    } else {
        withFailure(failure, [&](const std::exception& error) {
            // A cancelled check says nothing about the server, so it is not marked unreachable.
            // This return leaves only the lambda; the busy hold is still released below.
            if (isCancellation(error))
                return;
            const QString message = backendConnectionFailureMessage(error);
            // The user reads the short text; the log keeps what the server or the network said.
            const QString cause = errorDescription(error);
            // The cause is added only when it says more than the message: a cause of "503: busy"
            // with the message "busy" is logged once, as "busy". Both are flattened before they go
            // into the log line.
            debugLog(kHealth, QStringLiteral("check failed source=") + source + QStringLiteral(" error=")
                                  + LogRedaction::flattenedDetail(message)
                                  + (cause.endsWith(message) ? QString()
                                                             : QStringLiteral(" cause=") + LogRedaction::flattenedDetail(cause))
                                  + (current ? QString() : QStringLiteral(" superseded=true")));
            if (!current)
                return;
            markBackendConnection(BackendConnectionState::unreachable);
            setAuthStatusText(QStringLiteral("正式服务端暂时不可用"));
            if (surfacesFailureToUser)
                presentAuthAlert(QStringLiteral("服务器连接失败"),
                                 QStringLiteral("当前无法连接 Quillorbit 服务。\n") + message, true);
            reportFault(FaultCatalog::backendUnreachable(),
                        {{QStringLiteral("source"), source}, {QStringLiteral("message"), message}});
        });
    }
    // Reached by outdated and cancelled checks too, because the hold was taken by this call
    // whatever became of its answer.
    if (showsLoadingIndicator)
        releaseAuthLoading();
}

QCoro::Task<bool> AppViewModel::ensureRemoteServerReachableForAuthentication()
{
    // The result of the last check is reused, so no request goes out when the server is already
    // known to be reachable.
    if (m_backendConnectionState == BackendConnectionState::reachable)
        co_return true;
    QPointer<AppViewModel> self(this);
    co_await refreshRemoteServerConnection(QStringLiteral("auth-submit"), true, true);
    // The liveness test comes first because the state is a member. The state is the current one,
    // not necessarily this check's: if a newer check is still running it reads as checking, and
    // the answer is false.
    co_return self && m_backendConnectionState == BackendConnectionState::reachable;
}

void AppViewModel::retryRemoteServerConnectionFromAlert()
{
    // Not awaited: the check runs by itself and reports through the status text, the alert and the
    // connection state.
    refreshRemoteServerConnection(QStringLiteral("alert-retry"), true, true);
}

void AppViewModel::retryLoginTurnstileAvailabilityCheck()
{
    // No busy flag and no alert; a failure still shows in the connection state and the status
    // text.
    refreshRemoteServerConnection(QStringLiteral("turnstile-retry"), false, false);
}

void AppViewModel::presentAuthAlert(QString title, QString message, bool allowsRetry)
{
    setAuthAlert(AuthAlertContext(std::move(title), std::move(message), allowsRetry));
}

void AppViewModel::dismissAuthAlert()
{
    setAuthAlert(std::nullopt);
}

// --- Bootstrap, silent refresh and sign-out ---

QCoro::Task<> AppViewModel::hydrateRemoteBootstrapIfNeeded(QString source, bool surfacesFailureToUser,
                                                           bool updatesAuthStatusText)
{
    if (!m_isSignedIn)
        co_return;
    QPointer<AppViewModel> self(this);
    // Taken before the request, so that an answer arriving after a sign-out or another sign-in can
    // be told from one for the present account.
    const quint64 account = m_state.account.accountGeneration.current();
    const std::unique_ptr<AppApiClient> client = remoteAppService();
    QCoro::Task<RemoteAppBootstrap> request = client->fetchBootstrap();
    const Attempt<RemoteAppBootstrap> answer = co_await attempt(std::move(request));
    const std::optional<RemoteAppBootstrap>& bootstrap = answer.value;
    const std::exception_ptr& failure = answer.failure;
    if (!self)
        co_return;
    if (!m_state.account.accountGeneration.isCurrent(account)) {
        // Asked for an account that has since signed out (or another that signed in).
        debugLog(kAppApi, QStringLiteral("bootstrap dropped source=") + source + QStringLiteral(" reason=account-changed"));
        co_return;
    }

    if (bootstrap) {
        markBackendConnection(BackendConnectionState::reachable);
        // The e-mail the server holds for the account replaces the stored one.
        updatePreferences([&](AppPreferences& preferences) { preferences.email = bootstrap->account.email; });
        applyRemoteAuthPolicy(bootstrap->config.authPolicy);
        applyRemoteUpdatePolicy(bootstrap->config.updatePolicy);
        if (updatesAuthStatusText)
            setAuthStatusText(m_requiredUpdatePrompt ? QStringLiteral("当前版本需要更新")
                                                     : QStringLiteral("服务端登录成功，业务 API 已连通"));
        debugLog(kAppApi, QStringLiteral("bootstrap fetched source=") + source + QStringLiteral(" storage=")
                              + bootstrap->config.storageBackend + QStringLiteral(" postgresReady=")
                              + boolText(bootstrap->config.featureFlags.postgresReady) + QStringLiteral(" latestBuild=")
                              + QString::number(bootstrap->config.updatePolicy.latestBuild));
        co_return;
    }

    withFailure(failure, [&](const std::exception& error) {
        if (isCancellation(error))
            return;
        const QString description = errorDescription(error);
        if (const auto* authentication = asAuthenticationError(error)) {
            // Tested before surfacesFailureToUser, so even a silent refresh signs the user out
            // once the session has ended. An authentication error that does not end the session
            // goes on to the general handling below.
            if (const std::optional<QString> ended = sessionRecoveryFailureMessage(*authentication)) {
                resetAuthenticationState(QStringLiteral("服务端登录已失效"), QStringLiteral("请重新登录"), *ended);
                debugLog(kAppApi, QStringLiteral("bootstrap forced sign-out reason=") + *ended);
                return;
            }
        }
        // The user and the log part ways here: a transport error is shown as its network message
        // but logged, and reported, with the full description.
        QString shown = description;
        if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
            debugLog(kAppApi, QStringLiteral("bootstrap fetch failed urlError=") + description);
            shown = networkErrorMessage(*transport);
        } else {
            debugLog(kAppApi, QStringLiteral("bootstrap fetch failed error=") + description);
        }
        // Silent callers stop here: the failure is in the log, but there is no error line and no
        // fault report.
        if (!surfacesFailureToUser)
            return;
        setErrorText(QStringLiteral("服务端登录成功，但业务 API 拉取失败：") + shown);
        reportFault(FaultCatalog::appBootstrap(), {{QStringLiteral("error"), description}});
    });
}

QCoro::Task<> AppViewModel::refreshRemoteAccountStatusSilently(QString reason)
{
    // One silent refresh at a time. A second caller returns at once and does not wait for the
    // first one's result.
    if (!m_isSignedIn || m_state.account.isRemoteBootstrapRefreshInFlight)
        co_return;
    // Set before the first await; otherwise a second call could pass the test above while this one
    // is suspended.
    m_state.account.isRemoteBootstrapRefreshInFlight = true;
    QPointer<AppViewModel> self(this);
    const quint64 account = m_state.account.accountGeneration.current();
    co_await hydrateRemoteBootstrapIfNeeded(reason, false, false);
    // A sign-out meanwhile has cleared the flag already; a new account's refresh may hold it.
    if (self && m_state.account.accountGeneration.isCurrent(account))
        m_state.account.isRemoteBootstrapRefreshInFlight = false;
}

void AppViewModel::resetAuthenticationState(QString authStatusText, QString runtimeStatusText,
                                            std::optional<QString> errorText)
{
    // Moved before anything else, so that every answer still on its way for the old account is
    // already outdated when the steps below run.
    m_state.account.accountGeneration.next();
    // Has to come while the account is still signed in and its session is still stored, because
    // the live session's history is recorded on the way. The note it returns is kept and joined to
    // the error text further down.
    const QString unrecognised = endSignedInActivity();
    // The event loop ends with its account: it also compares the generation moved above, so it
    // will not reconnect.
    m_state.account.appEventStreamTask.reset();
    m_state.account.isRemoteBootstrapRefreshInFlight = false;
    m_services.authSessionStore->clear();
    setPassword(loadRememberedPasswordIfNeeded());
    clearLoginTurnstileVerification(true);
    setIsSignedIn(false);
    setPermissionSheetContext(PermissionSheetContext::currentMode);
    setShowsPermissionSheet(false);
    setRequiresAppRestartForPermissions(false);
    setAuthStatusText(std::move(authStatusText));
    setRuntimeStatusText(std::move(runtimeStatusText));
    // The session's end said what it could not recognise, as its dialog would.
    if (!unrecognised.isEmpty() && errorText) {
        // Joins both texts into one sentence by dropping the final full stop of the first: "A。"
        // and the note "B" become "A；B". With no error text the note stands alone.
        QString reason = *errorText;
        if (reason.endsWith(u'。'))
            reason.chop(1);
        errorText = reason + QStringLiteral("；") + unrecognised;
    } else if (!unrecognised.isEmpty()) {
        errorText = unrecognised;
    }
    setErrorText(std::move(errorText));
    // Runs after the signed-in flag has dropped, so showPendingHistoryNotice returns early and
    // does not overwrite the error text just set.
    refreshRecentHistorySessions();
}

// Whatever runs for the signed-in account ends with it, forced sign-outs
// included: running preparation and material imports are cancelled here.
// The live session ends with the account, its recent history recorded first
// as "不保存直接结束" does.
QString AppViewModel::endSignedInActivity()
{
    cancelPreparationWork();
    QString unrecognised;
    if (m_isSessionRunning) {
        // Read while the session still exists; finishStopSession on the next line ends it.
        unrecognised = unrecognisedAtEndNote();
        finishStopSession(false);
    } else if (m_state.sessionLifecycle.isStarting) {
        // A session that is still starting takes the ordinary stop instead, and no note is
        // returned for it.
        stopSession();
    }
    return unrecognised;
}

void AppViewModel::signOut(const QString& unrecognised)
{
    // Started first: the client reads the stored session before the local
    // reset removes it, then sends the logout on its own.
    const std::shared_ptr<AuthenticationServicing> client = authenticationService();
    // The client is a parameter, not a capture: coroutine parameters are copied into the frame and
    // live until the logout is finished, whereas captures would go with the lambda object at the
    // end of this statement. The task starts at once and runs up to its first suspension before
    // the reset below.
    [](std::shared_ptr<AuthenticationServicing> client) -> QCoro::Task<> {
        co_await client->signOut();
    }(client);
    resetAuthenticationState(QStringLiteral("已退出登录"), QStringLiteral("请重新登录"),
                             unrecognised.isEmpty() ? std::nullopt : std::optional<QString>(unrecognised));
    // Set after the reset, which writes its own status text; the signed-out text gives way to the
    // progress of the new check.
    setBackendConnectionState(BackendConnectionState::checking);
    setAuthStatusText(QStringLiteral("正在检查正式服务端…"));
    // Put off to a later turn, after the reset has moved the account generation, so the check
    // counts as one for the signed-out state.
    scheduler().later(this, [this] {
        refreshRemoteServerConnection(QStringLiteral("sign-out"), false, false);
    });
}

void AppViewModel::refreshRecentHistorySessions()
{
    // The readable records are used even if others are damaged. Damage only sets a flag here;
    // showPendingHistoryNotice decides when it can be told.
    RecentHistoryStore::Loaded loaded = m_services.recentHistoryStore->loadReportingDamage(currentAccountScope());
    if (loaded.someUnreadable)
        m_state.launch.historyNoticeDue = true;
    setRecentHistorySessions(std::move(loaded.sessions));
    showPendingHistoryNotice();
}

void AppViewModel::showPendingHistoryNotice()
{
    LaunchMemory& launch = m_state.launch;
    // The sign-in form's error line is not the place for it, and a session's
    // end clears the error line.
    if (!m_isSignedIn || m_isSessionRunning)
        return;
    QStringList said;
    // Taken and cleared in one step, and only once it can really be shown: the early return above
    // leaves both notices pending for a later call. The store forgets the reason as well, so that
    // it is not told again.
    if (const std::optional<QString> reason = std::exchange(launch.historyNotKeptReason, std::nullopt)) {
        said.append(QStringLiteral("上次退出时未能保存最近历史：") + *reason + QStringLiteral("，未保存的辅助记录已丢失"));
        m_services.unarchivedHistoryStore->forgetNotKept();
    }
    // Said at most once for this launch state, although every reload of the history may find the
    // same damage again.
    if (launch.historyNoticeDue && !launch.historyNoticeShown) {
        launch.historyNoticeShown = true;
        said.append(QStringLiteral("部分最近历史无法读取，其余记录已保留"));
    }
    // Both notices go out as one text, because a second setErrorText would replace the first.
    if (!said.isEmpty())
        setErrorText(said.join(QStringLiteral("；")));
}

// --- Account event stream ---

void AppViewModel::startAppEventStreamIfNeeded()
{
    // Before the sign-in test, so that calling this while signed out still ends a running loop,
    // and a new loop never runs beside the old one.
    m_state.account.appEventStreamTask.reset();
    if (!m_isSignedIn)
        return;
    const CancelToken token = m_state.account.appEventStreamTask.restart();
    const quint64 account = m_state.account.accountGeneration.current();
    // The token and the generation are copied in, so the loop belongs to the account that was
    // signed in when it was asked for. The token is tested again because the task may be reset or
    // restarted before this turn comes.
    scheduler().later(this, [this, token, account] {
        if (!token.isCancelled())
            consumeRemoteAppEventStreamLoop(token, account);
    });
}

QCoro::Task<> AppViewModel::consumeRemoteAppEventStreamLoop(CancelToken token, quint64 account)
{
    QPointer<AppViewModel> self(this);
    // The view model is tested first, since the rest reads its members. The generation is needed
    // beside the signed-in flag: after a sign-out and a quick new sign-in the flag is true again,
    // but this loop belongs to the earlier account.
    const auto goesOn = [&] {
        return self && !token.isCancelled() && m_isSignedIn && m_state.account.accountGeneration.isCurrent(account);
    };
    // The wait after the next failure. Failures in a row wait 1, 2, 4, 8 and then 15 seconds each.
    // A stream that ends without error sets it back to 1 and waits one second; the doubling below
    // still follows, so a failure right after that waits 2.
    int delaySeconds = 1;
    while (goesOn()) {
        const std::unique_ptr<AppApiClient> client = remoteAppService();
        // Built outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
        AppApiClient::EventHandler handler = [self, account](RemoteAppEventEnvelope event) {
            return dispatchRemoteAppEvent(self, account, std::move(event));
        };
        QCoro::Task<> stream = client->streamEvents(std::move(handler), token);
        const Failure ended = co_await attempt(std::move(stream));
        const std::exception_ptr failure = ended.error;
        if (!self)
            co_return;
        int waitSeconds = 1;
        if (!failure) {
            delaySeconds = 1;
        } else {
            // A return inside the handler leaves only the lambda, so this flag carries the
            // decision to end the loop out of it.
            bool ends = false;
            withFailure(failure, [&](const std::exception& error) {
                if (isCancellation(error)) {
                    ends = true;
                    return;
                }
                const QString description = errorDescription(error);
                if (const auto* authentication = asAuthenticationError(error)) {
                    debugLog(kAppEvents, QStringLiteral("stream auth error=") + description);
                    // Other authentication errors are only logged, and the stream is tried again
                    // after the wait.
                    if (const std::optional<QString> ended = sessionRecoveryFailureMessage(*authentication)) {
                        // Only the present account is signed out by this. If another has taken its
                        // place the reset is skipped, but this loop ends all the same.
                        if (goesOn())
                            resetAuthenticationState(QStringLiteral("服务端登录已失效"), QStringLiteral("请重新登录"), *ended);
                        ends = true;
                    }
                } else if (isNetworkFailure(error)) {
                    if (goesOn())
                        markBackendConnection(BackendConnectionState::unreachable);
                    debugLog(kAppEvents, QStringLiteral("stream url error=") + description);
                } else {
                    debugLog(kAppEvents, QStringLiteral("stream error=") + description);
                }
            });
            if (ends)
                co_return;
            waitSeconds = delaySeconds;
        }
        if (!goesOn())
            co_return;
        // A wait that did not run its full time ends the loop. Liveness and account are tested
        // again as well, since both can change during the pause.
        const bool waited = co_await sleepFor(scheduler(), std::chrono::seconds(waitSeconds), token);
        if (!self || !waited || !goesOn())
            co_return;
        // Fetches the account's state before reconnecting, so a change announced while the stream
        // was down is still picked up.
        co_await refreshRemoteAccountStatusSilently(QStringLiteral("event-stream-reconnect"));
        delaySeconds = std::min(2 * delaySeconds, 15);
    }
}

// The handler the stream awaits: holds the view model weakly, and an event
// of a loop whose account has ended is not applied.
QCoro::Task<> AppViewModel::dispatchRemoteAppEvent(QPointer<AppViewModel> self, quint64 account,
                                                   RemoteAppEventEnvelope event)
{
    if (!self || !self->m_state.account.accountGeneration.isCurrent(account))
        co_return;
    co_await self->handleRemoteAppEvent(std::move(event));
}

QCoro::Task<> AppViewModel::handleRemoteAppEvent(RemoteAppEventEnvelope event)
{
    // An event of any type shows that the server is answering. Types not listed below have no
    // other effect.
    markBackendConnection(BackendConnectionState::reachable);
    if (event.type == QLatin1String("account_status_updated")) {
        co_await hydrateRemoteBootstrapIfNeeded(QStringLiteral("event-account-status"), false, false);
    } else if (event.type == QLatin1String("session_revoked")) {
        // The reset moves the account generation, so the loop that delivered this event stops at
        // its next test instead of reconnecting.
        resetAuthenticationState(QStringLiteral("服务端登录已失效"), QStringLiteral("请重新登录"),
                                 sessionRevocationMessage(event.reason));
    } else if (event.type == QLatin1String("account_deleted")) {
        resetAuthenticationState(QStringLiteral("账号已被删除"), QStringLiteral("请重新登录"),
                                 QStringLiteral("当前账号已被后台删除"));
    }
}

// --- Signed-in session and start-up restore ---

QCoro::Task<> AppViewModel::bootstrapRemoteStartupState()
{
    QPointer<AppViewModel> self(this);
    // Read before the check, when it is known whether start-up set out to restore a session. The
    // setting itself is read again afterwards.
    const bool restorePlanned = m_preferences.autoLogin && hasStoredAuthSession();
    co_await refreshRemoteServerConnection(QStringLiteral("startup"), false, true);
    if (!self)
        co_return;
    // With no connection, or with an update required, no restore is tried. The stored session is
    // left in place.
    if (m_backendConnectionState != BackendConnectionState::reachable || isUpdateRequired()) {
        endAutomaticRestore();
    } else if (m_preferences.autoLogin) {
        // Read again: the user may have switched it off during the check.
        co_await restoreRemoteAuthenticationIfPossible();
        if (!self)
            co_return;
    } else {
        endAutomaticRestore();
    }
    if (!restorePlanned)
        scheduler().later(this, [this] { endAutomaticRestore(); });
}

QCoro::Task<> AppViewModel::restoreRemoteAuthenticationIfPossible()
{
    QPointer<AppViewModel> self(this);
    if (m_preferences.autoLogin && hasStoredAuthSession()) {
        // The start-up hold may already have been taken; a second one would never be released, as
        // endAutomaticRestore gives back only one.
        if (!m_state.account.startupHoldsAuthLoading) {
            m_state.account.startupHoldsAuthLoading = true;
            holdAuthLoading();
        }
        setIsAutoRestoringSession(true);
        setErrorText(std::nullopt);
        if (!m_isSignedIn)
            setAuthStatusText(QStringLiteral("正在恢复登录状态"));
    }
    const quint64 account = m_state.account.accountGeneration.current();
    // Both must be filled before anything is applied. A session whose bootstrap fails does not
    // sign the user in.
    std::optional<AuthSession> session;
    std::optional<RemoteAppBootstrap> bootstrap;
    const std::unique_ptr<AuthenticationServicing> authentication = authenticationService();
    QCoro::Task<std::optional<AuthSession>> restoring = authentication->restoreSession();
    Attempt<std::optional<AuthSession>> restored = co_await attempt(std::move(restoring));
    std::exception_ptr failure = restored.failure;
    // Two levels of optional: the outer one is empty when the call failed, the inner one when
    // there was no session to restore. In that second case there is no failure either, and none of
    // the branches below applies.
    if (restored.value && *restored.value && self && m_state.account.accountGeneration.isCurrent(account)) {
        session = **restored.value;
        const std::unique_ptr<AppApiClient> app = remoteAppService();
        QCoro::Task<RemoteAppBootstrap> fetching = app->fetchBootstrap();
        Attempt<RemoteAppBootstrap> fetched = co_await attempt(std::move(fetching));
        bootstrap = std::move(fetched.value);
        // From here on the outcome is that of the bootstrap; the restore itself had succeeded.
        failure = fetched.failure;
    }
    if (!self)
        co_return;
    if (!m_state.account.accountGeneration.isCurrent(account)) {
        debugLog(kAuth, QStringLiteral("remote restore dropped reason=account-changed"));
    } else if (session && bootstrap) {
        markBackendConnection(BackendConnectionState::reachable);
        // Comes before the rest because it moves the account generation and sets the e-mail and
        // status text from the session; the bootstrap's e-mail and the final status then replace
        // them.
        applyAuthenticatedSession(*session, QStringLiteral("已恢复服务端登录"));
        updatePreferences([&](AppPreferences& preferences) { preferences.email = bootstrap->account.email; });
        applyRemoteAuthPolicy(bootstrap->config.authPolicy);
        applyRemoteUpdatePolicy(bootstrap->config.updatePolicy);
        setAuthStatusText(m_requiredUpdatePrompt ? QStringLiteral("当前版本需要更新")
                                                 : QStringLiteral("已恢复服务端登录，业务 API 已连通"));
        debugLog(kAppApi, QStringLiteral("startup bootstrap restored storage=") + bootstrap->config.storageBackend
                              + QStringLiteral(" postgresReady=") + boolText(bootstrap->config.featureFlags.postgresReady)
                              + QStringLiteral(" latestBuild=") + QString::number(bootstrap->config.updatePolicy.latestBuild));
    } else if (failure) {
        withFailure(failure, [&](const std::exception& error) {
            if (isCancellation(error))
                return;
            const QString description = errorDescription(error);
            if (const auto* authentication = asAuthenticationError(error)) {
                if (const std::optional<QString> ended = sessionRecoveryFailureMessage(*authentication)) {
                    // A refusal is still an answer, so the server is marked reachable although the
                    // restore failed.
                    markBackendConnection(BackendConnectionState::reachable);
                    resetAuthenticationState(QStringLiteral("服务端登录已失效"), QStringLiteral("请重新登录"), *ended);
                    debugLog(kAuth, QStringLiteral("remote restore cleared stored session reason=") + *ended);
                    return;
                }
                // The stored session is of no more use, but there is no reason to tell the user:
                // it is cleared without an error text and the sign-in form shows the ordinary
                // connected status.
                if (authentication->requiresStoredSessionReset()) {
                    markBackendConnection(BackendConnectionState::reachable);
                    resetAuthenticationState(QStringLiteral("已连接正式服务端，可直接登录或注册"),
                                             QStringLiteral("请重新登录"), std::nullopt);
                }
                debugLog(kAuth, QStringLiteral("remote restore skipped error=") + description);
                return;
            }
            if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
                markBackendConnection(BackendConnectionState::unreachable);
                setAuthStatusText(QStringLiteral("正式服务端暂时不可用"));
                setErrorText(QStringLiteral("自动登录失败：") + networkErrorMessage(*transport));
                debugLog(kAuth, QStringLiteral("remote restore skipped urlError=") + description);
                return;
            }
            // Neither an authentication nor a transport error: the connection state is left as the
            // start-up check found it.
            setErrorText(QStringLiteral("自动登录失败：") + description);
            debugLog(kAuth, QStringLiteral("remote restore skipped error=") + description);
        });
    }
    // One turn later, after every text above is in place.
    scheduler().later(this, [this] { endAutomaticRestore(); });
}

void AppViewModel::applyAuthenticatedSession(const AuthSession& session, const QString& statusText)
{
    // Moved before the new account is set up, so answers to earlier requests are dropped. The
    // event stream started at the end records this new number; started any earlier, its loop would
    // be outdated at once.
    m_state.account.accountGeneration.next();
    // Read before the e-mail changes, to tell a new sign-in to the same account, which keeps its
    // preparation work, from a change of account, which cancels it.
    const QString previousScope = currentAccountScope();
    // First: everything below that is kept per account uses this e-mail's scope.
    updatePreferences([&](AppPreferences& preferences) { preferences.email = session.account.email; });
    // Work begun for another account must not finish into this one.
    if (currentAccountScope() != previousScope)
        cancelPreparationWork();
    // Has to precede the calls below: the history notice and the event stream both do nothing
    // while this flag is off.
    setIsSignedIn(true);
    setAuthStatusText(statusText);
    setRuntimeStatusText(QStringLiteral("请选择模式"));
    restorePreparationStateFromPreparedSessions();
    refreshRecentHistorySessions();
    refreshTranslationAvailability(false, false);
    // Not awaited, so filing the waiting reports does not hold up the sign-in.
    flushFaultReportsAfterSignIn();
    startAppEventStreamIfNeeded();
    showPendingLanguageNotice();
}

QCoro::Task<> AppViewModel::flushFaultReportsAfterSignIn()
{
    co_await faultReportService().flushPendingReports();
}
