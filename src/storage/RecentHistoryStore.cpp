#include "storage/RecentHistoryStore.h"

#include "core/TextUtils.h"
#include "storage/JsonListFile.h"
#include "storage/StoreFileLock.h"

#include <QDir>

#include <algorithm>

namespace {

void sortNewestFirst(std::vector<RecentHistorySession>& sessions)
{
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const RecentHistorySession& a, const RecentHistorySession& b) { return a.endedAt > b.endedAt; });
}

} // namespace

RecentHistoryStore::RecentHistoryStore(const AppPaths& paths)
    : m_filePath(paths.dataFile(QStringLiteral("recent-history.json")))
{
    QDir().mkpath(paths.applicationDataDirectory());
}

QString RecentHistoryStore::normalized(const QString& scope)
{
    return TextUtils::lowercased(TextUtils::trimmed(scope));
}

std::vector<RecentHistorySession> RecentHistoryStore::load(const QString& accountScope) const
{
    return loadReportingDamage(accountScope).sessions;
}

RecentHistoryStore::Loaded RecentHistoryStore::loadReportingDamage(const QString& accountScope) const
{
    Loaded loaded;
    try {
        std::lock_guard lock(StoreFileLock::forPath(m_filePath));
        JsonListFile<RecentHistorySession>::Salvaged read = JsonListFile<RecentHistorySession>(m_filePath).readEach();
        loaded.sessions = std::move(read.records);
        loaded.someUnreadable = read.damaged;
    } catch (const FileError&) {
        loaded.someUnreadable = true;
    }
    const QString scope = normalized(accountScope);
    std::erase_if(loaded.sessions, [&](const RecentHistorySession& session) {
        const QString own = normalized(session.accountScope);
        return !(own.isEmpty() || (!scope.isEmpty() && own == scope));
    });
    sortNewestFirst(loaded.sessions);
    return loaded;
}

bool RecentHistoryStore::insert(const RecentHistorySession& session, int limit) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    const JsonListFile<RecentHistorySession> file(m_filePath);
    JsonListFile<RecentHistorySession>::Salvaged read = file.readEachForWrite();
    std::vector<RecentHistorySession>& all = read.records;
    std::erase_if(all, [&](const RecentHistorySession& stored) { return stored.id == session.id; });
    // The file lists the sessions in the order they were kept, the latest
    // first, and the limit drops from its end: an end time from a clock set
    // back (or a dead clock battery) never decides which session makes room.
    // A file of an earlier version, newest first by end time, reads the same.
    all.insert(all.begin(), session);
    all.resize(std::min(all.size(), size_t(std::max(limit, 0))));
    file.write(all);
    return read.damaged;
}

void RecentHistoryStore::clear(const QString& accountScope) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    const JsonListFile<RecentHistorySession> file(m_filePath);
    std::vector<RecentHistorySession> all = file.readEachForWrite().records;
    const QString scope = normalized(accountScope);
    std::erase_if(all, [&](const RecentHistorySession& stored) { return normalized(stored.accountScope) == scope; });
    file.write(all);
    // A kept copy cannot be sorted by account: one who clears the history
    // expects none of it to stay behind.
    file.removeKeptCopies();
}
