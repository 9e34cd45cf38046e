/*
 * Writes stamped startup messages straight to disk on the calling thread, without a queue; the
 * shorter overload supplies the standard paths.
 */
#include "StartupTrace.h"

#include "LogFiles.h"
#include "core/AppPaths.h"

void appendStartupBootstrapLog(const QString& message)
{
    appendStartupBootstrapLog(AppPaths::standard(), message);
}

void appendStartupBootstrapLog(const AppPaths& paths, const QString& message)
{
    // Repeated on each call, so no earlier setup of the folder is needed.
    LogFiles::ensureDirectory(paths.logsDirectory());
    const QString line = QLatin1Char('[') + LogFiles::timeText() + QStringLiteral("] ") + message + QLatin1Char('\n');
    // A failed append loses this line only; earlier lines stay.
    LogFiles::append(paths.logFile(QStringLiteral("startup-bootstrap.log")), line.toUtf8());
}
