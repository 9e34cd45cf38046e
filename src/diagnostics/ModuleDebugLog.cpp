// Built into each of the program's modules (ModuleLoader.h), never into the
// program: the module's debugLog calls reach the program's own log.
#include "diagnostics/DebugLog.h"
#include "diagnostics/ModuleLoader.h"

#include <atomic>

namespace {
std::atomic<ModuleLogFunction> programLog{nullptr};
} // namespace

void setModuleLog(ModuleLogFunction log)
{
    programLog.store(log);
}

void debugLog(const QString& category, const QString& message)
{
    if (const ModuleLogFunction log = programLog.load())
        log(category, message);
}
