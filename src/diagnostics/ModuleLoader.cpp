/*
 * Walks a list of candidate library paths in order and hands back the first entry symbol it finds,
 * logging why an existing candidate was passed over.
 */
#include "diagnostics/ModuleLoader.h"

#include "diagnostics/DebugLog.h"

#include <QFile>

#include <dlfcn.h>

void* loadModuleEntry(std::initializer_list<const char*> paths, const char* entry, const QString& category,
                      const QString& moduleName)
{
    for (const char* path : paths) {
        if (!QFile::exists(QString::fromUtf8(path)))
            continue;
        // RTLD_NOW makes unresolved functions fail here, while the next path can still be tried,
        // instead of at a later call.
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            debugLog(category, moduleName + QStringLiteral(" failed to load error=") + QString::fromLocal8Bit(dlerror()));
            continue;
        }
        if (void* symbol = dlsym(handle, entry))
            return symbol;
        debugLog(category, moduleName + QStringLiteral(" has no entry path=") + QString::fromUtf8(path));
    }
    // Also reached after a failed load or a missing entry, so it can follow a more specific line.
    debugLog(category, moduleName + QStringLiteral(" not found"));
    return nullptr;
}

bool moduleFileExists(std::initializer_list<const char*> paths)
{
    for (const char* path : paths) {
        if (QFile::exists(QString::fromUtf8(path)))
            return true;
    }
    return false;
}
