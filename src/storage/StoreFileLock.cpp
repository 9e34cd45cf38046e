/*
 * Hands out one mutex per cleaned absolute path, made on first request and kept until the process
 * exits, so a returned reference stays valid.
 */
#include "storage/StoreFileLock.h"

#include <QDir>

#include <map>
#include <memory>

namespace StoreFileLock {

std::mutex& forPath(const QString& path)
{
    static std::mutex registryMutex;
    static std::map<QString, std::unique_ptr<std::mutex>> registry;
    const QString key = QDir::cleanPath(QDir(path).absolutePath());
    std::lock_guard lock(registryMutex);
    auto& slot = registry[key];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

} // namespace StoreFileLock
