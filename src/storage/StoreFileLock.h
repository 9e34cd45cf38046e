#pragma once

#include <QString>

#include <mutex>

// One mutex per stored file, shared by every store object of the process, so a
// read-modify-write of a file never interleaves with another one.
namespace StoreFileLock {
std::mutex& forPath(const QString& path);
}
