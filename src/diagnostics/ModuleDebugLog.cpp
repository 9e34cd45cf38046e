// Built into each of the program's modules (ModuleLoader.h), never into the
// program: the module's debugLog calls reach the program's own log, and the
// module carries the stamp of the build that made it.
#include "ModuleBuild.h"
#include "core/ModuleLoader.h"
#include "diagnostics/DebugLog.h"

#include <atomic>

// Read from the file before it is mapped (ModuleLoader.cpp).
extern "C" __attribute__((used, section(".quillorbit.abi"))) const char quillorbitModuleAbi[] = QUILLORBIT_MODULE_ABI;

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
