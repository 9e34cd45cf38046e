#pragma once

#include "storage/JsonListFile.h"
#include "storage/StoreFileLock.h"

#include <algorithm>
#include <mutex>
#include <vector>

// A cache kept as a JSON list of at most `limit` entries, oldest first. Each
// operation is one whole read or read-modify-write of the file under its
// lock, so the import's worker threads never lose each other's entries.
// Nothing throws: an unusable file reads as empty, an undecodable one is
// kept aside ("<name>.unreadable") before it is replaced, and a failed write
// leaves the old file as it was.
template <class T>
class BoundedCacheFile {
public:
    BoundedCacheFile(QString path, int limit)
        : m_file(std::move(path))
        , m_limit(limit)
    {
    }

    const QString& path() const { return m_file.path(); }

    std::vector<T> entries() const
    {
        std::lock_guard lock(StoreFileLock::forPath(m_file.path()));
        return m_file.readTolerant();
    }

    // Drops the entries `replaced` accepts, appends `entry`, keeps the newest `limit`.
    template <class Replaced>
    void insert(T entry, Replaced replaced) const
    {
        insert(std::move(entry), replaced, [](const T&) { return qint64(0); }, 0);
    }

    // The same, and keeps only the newest entries whose weights add up to at
    // most `budget` (the new entry always stays).
    template <class Replaced, class Weight>
    void insert(T entry, Replaced replaced, Weight weight, qint64 budget) const
    {
        std::lock_guard lock(StoreFileLock::forPath(m_file.path()));
        try {
            std::vector<T> list = m_file.readForWrite();
            std::erase_if(list, replaced);
            list.push_back(std::move(entry));
            if (list.size() > size_t(m_limit))
                list.erase(list.begin(), list.end() - m_limit);
            qint64 total = 0;
            qsizetype kept = 0;
            for (auto it = list.rbegin(); it != list.rend(); ++it, ++kept) {
                total += weight(*it);
                if (kept > 0 && total > budget)
                    break;
            }
            list.erase(list.begin(), list.end() - kept);
            m_file.write(list);
        } catch (const FileError&) {
            // Without a usable file the caller simply goes on uncached.
        } catch (const JsonError&) {
        }
    }

private:
    JsonListFile<T> m_file;
    int m_limit;
};
