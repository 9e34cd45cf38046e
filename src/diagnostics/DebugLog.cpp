/*
 * Passes each category and message unchanged to the shared logger's post().
 */
#include "DebugLog.h"

#include "RuntimeDebugLogger.h"

void debugLog(const QString& category, const QString& message)
{
    RuntimeDebugLogger::shared().post(category, message);
}
