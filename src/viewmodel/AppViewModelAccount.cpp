// Account and backend session: the remote start-up and the silent refresh
// the core starts, and the values that identify this application.
#include "viewmodel/AppViewModel.h"

#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "viewmodel/RemoteAccountSession.h"
#include "viewmodel/ViewModelTuning.h"

#include <QPointer>

QCoro::Task<> AppViewModel::bootstrapRemoteStartupState()
{
    QPointer<AppViewModel> self(this);
    try {
        co_await m_services.remoteAccount->bootstrapRemoteStartup();
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("auth"), QStringLiteral("remote startup failed error=") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // Whatever happened, the restoring state ends here.
    setIsAutoRestoringSession(false);
    setIsAuthLoading(false);
}

QCoro::Task<> AppViewModel::refreshRemoteAccountStatusSilently(QString reason)
{
    if (!m_isSignedIn || m_state.account.isRemoteBootstrapRefreshInFlight)
        co_return;
    m_state.account.isRemoteBootstrapRefreshInFlight = true;
    QPointer<AppViewModel> self(this);
    try {
        co_await m_services.remoteAccount->refreshSignedInBootstrap(reason);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("auth"), QStringLiteral("silent refresh failed reason=") + reason
                                             + QStringLiteral(" error=") + QString::fromUtf8(error.what()));
    }
    if (self)
        m_state.account.isRemoteBootstrapRefreshInFlight = false;
}

QString AppViewModel::normalizedEmail(const QString& email)
{
    return TextUtils::lowercased(TextUtils::trimmed(email));
}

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
