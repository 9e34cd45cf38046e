/*
 * Keeps the list of prepared sessions in one JSON file and maintains which of them is active. Each
 * change takes the lock for the file's path, reads the whole list, alters it in memory, writes it
 * back and returns the new list, so no state is held between calls. The group a change applies to
 * is picked by mode and scopesMatch.
 */
#include "storage/PreparedSessionStore.h"

#include "core/TextUtils.h"
#include "storage/JsonListFile.h"
#include "storage/StoreFileLock.h"

#include <QDir>

namespace {

QString normalizedScope(const QString& scope)
{
    return TextUtils::lowercased(TextUtils::trimmed(scope));
}

} // namespace

PreparedSessionStore::PreparedSessionStore(const AppPaths& paths)
    : m_filePath(paths.dataFile(QStringLiteral("prepared-sessions.json")))
{
    QDir().mkpath(paths.applicationDataDirectory());
}

bool PreparedSessionStore::scopesMatch(const QString& a, const QString& b)
{
    const QString left = normalizedScope(a);
    const QString right = normalizedScope(b);
    // " ABC " and "abc" match after normalising. The relation is not transitive: "a" and "b" both
    // match an empty scope but not each other, so an unscoped session belongs to the group of
    // every account.
    return left.isEmpty() || right.isEmpty() || left == right;
}

std::vector<PreparedSession> PreparedSessionStore::load() const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    return JsonListFile<PreparedSession>(m_filePath).readTolerant();
}

void PreparedSessionStore::save(const std::vector<PreparedSession>& sessions) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    const JsonListFile<PreparedSession> file(m_filePath);
    // The list is not needed; the call is made for what it does to a file that cannot be decoded
    // or read, before the write replaces it.
    file.readForWrite();
    file.write(sessions);
}

std::vector<PreparedSession> PreparedSessionStore::insertAndActivate(const PreparedSession& session, AppMode mode) const
{
    // Dereferencing is valid because an empty result comes only from a cancelled token, and
    // nothing can cancel this temporary one.
    return *insertAndActivate(session, mode, CancelToken());
}

std::optional<std::vector<PreparedSession>> PreparedSessionStore::insertAndActivate(const PreparedSession& session,
                                                                                    AppMode mode,
                                                                                    const CancelToken& cancel) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    // Checked under the lock: a preparation cancelled before this point leaves
    // the stored sessions exactly as they were.
    if (cancel.isCancelled())
        return std::nullopt;
    const JsonListFile<PreparedSession> file(m_filePath);
    std::vector<PreparedSession> sessions = file.readForWrite();
    // Only mode decides which stored sessions step down, and session.mode is not compared with it,
    // so the caller has to pass the session's own mode.
    for (PreparedSession& stored : sessions)
        if (stored.mode == mode && scopesMatch(stored.accountScope, session.accountScope))
            stored.isActive = false;
    sessions.push_back(session);
    file.write(sessions);
    return sessions;
}

std::vector<PreparedSession> PreparedSessionStore::clearCurrentActiveSession(AppMode mode, const QString& accountScope) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    const JsonListFile<PreparedSession> file(m_filePath);
    std::vector<PreparedSession> sessions = file.readForWrite();
    // Removes the active records altogether instead of clearing their flag; inactive ones of the
    // same mode and scope stay in the list.
    std::erase_if(sessions, [&](const PreparedSession& stored) {
        return stored.mode == mode && stored.isActive && scopesMatch(stored.accountScope, accountScope);
    });
    file.write(sessions);
    return sessions;
}

std::vector<PreparedSession> PreparedSessionStore::activateSession(const QUuid& id, AppMode mode,
                                                                   const QString& accountScope) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    const JsonListFile<PreparedSession> file(m_filePath);
    std::vector<PreparedSession> sessions = file.readForWrite();
    // One assignment both sets and clears the flag. If no session of the group has this id, the
    // whole group ends up inactive.
    for (PreparedSession& stored : sessions)
        if (stored.mode == mode && scopesMatch(stored.accountScope, accountScope))
            stored.isActive = stored.id == id;
    file.write(sessions);
    return sessions;
}

void PreparedSessionStore::clearAll() const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    QFile file(m_filePath);
    // A missing file is no error. A failed removal throws before the kept copies are touched.
    if (file.exists() && !file.remove())
        throw FileError(QStringLiteral("cannot remove ") + m_filePath + QStringLiteral(": ") + file.errorString());
    JsonListFile<PreparedSession>(m_filePath).removeKeptCopies();
}
