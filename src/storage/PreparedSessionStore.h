#pragma once

#include "core/AppPaths.h"
#include "core/Cancellation.h"
#include "models/PreparedSession.h"

#include <optional>
#include <vector>

// Every prepared session of the installation in "prepared-sessions.json", at
// most one active per mode and matching account scope. The view model calls it
// on the main thread and the preparation task calls insertAndActivate from its
// own thread, so each read-modify-write holds the file's lock.
//
// Reads treat a missing, unreadable or undecodable file as an empty list. A
// change that finds an undecodable file moves it aside as
// "prepared-sessions.json.unreadable" (then ".unreadable.2", …, the latest
// five) before writing; a file that cannot be
// read at all makes the change throw (FileError) rather than overwrite it.
class PreparedSessionStore {
public:
    explicit PreparedSessionStore(const AppPaths& paths);

    std::vector<PreparedSession> load() const;
    void save(const std::vector<PreparedSession>& sessions) const;
    // Deactivates the matching sessions of the mode, appends `session` as given.
    std::vector<PreparedSession> insertAndActivate(const PreparedSession& session, AppMode mode) const;
    // The same, unless `cancel` is cancelled once the file's lock is held:
    // then nothing is written and none is returned.
    std::optional<std::vector<PreparedSession>> insertAndActivate(const PreparedSession& session, AppMode mode,
                                                                  const CancelToken& cancel) const;
    // Drops the active sessions of the mode whose scope matches.
    std::vector<PreparedSession> clearCurrentActiveSession(AppMode mode, const QString& accountScope) const;
    // Within the mode and matching scope, only the session with `id` stays active.
    std::vector<PreparedSession> activateSession(const QUuid& id, AppMode mode, const QString& accountScope) const;
    // Deletes the file when it exists, and its kept copies.
    void clearAll() const;

    // Trimmed and lower-cased; an empty scope on either side matches every scope.
    static bool scopesMatch(const QString& a, const QString& b);

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
