#include "viewmodel/StandIns.h"

#include "diagnostics/DebugLog.h"

QCoro::Task<> OfflineAccountSession::bootstrapRemoteStartup()
{
    debugLog(QStringLiteral("auth"), QStringLiteral("remote startup skipped: no backend client"));
    co_return;
}

QCoro::Task<> OfflineAccountSession::refreshSignedInBootstrap(QString)
{
    co_return;
}
