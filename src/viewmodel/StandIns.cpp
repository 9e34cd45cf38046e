/*
 * Answers a file request with an empty list and logs why.
 */
#include "viewmodel/StandIns.h"

#include "diagnostics/DebugLog.h"

QStringList UnavailableDocumentPicker::chooseFiles(const DocumentPickerRequest&)
{
    debugLog(QStringLiteral("import"), QStringLiteral("picker unavailable: no file dialog"));
    return {};
}
