#include "viewmodel/DesktopRoles.h"

#include "diagnostics/DebugLog.h"

#include <QCoreApplication>
#include <QDesktopServices>

void DesktopUrlOpener::open(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url))
        debugLog(QStringLiteral("app"), QStringLiteral("no handler opened url=") + url.toString());
}

void QtApplicationControl::quit()
{
    QCoreApplication::quit();
}
