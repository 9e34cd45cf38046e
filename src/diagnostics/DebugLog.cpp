#include "DebugLog.h"

#include <QDebug>

// Until the runtime log is in place, lines go to the Qt message handler.
void debugLog(const QString& category, const QString& message)
{
    qInfo().noquote() << QLatin1Char('[') + category + QStringLiteral("] ") + message;
}
