#pragma once

#include "core/AppPaths.h"
#include "models/ConversationHistory.h"

#include <vector>

// The most recent finished sessions of every account in "recent-history.json",
// newest first. Reads treat a missing or undecodable file as empty; a change
// keeps an undecodable file aside as "recent-history.json.unreadable" (then
// ".unreadable.2", …, the latest five) before writing, and throws (FileError) rather than overwrite a file it cannot read.
// Each read-modify-write holds the file's lock.
class RecentHistoryStore {
public:
    static constexpr int defaultLimit = 20;

    explicit RecentHistoryStore(const AppPaths& paths);

    // The unscoped sessions plus, for a non-empty scope, that account's; newest first.
    std::vector<RecentHistorySession> load(const QString& accountScope) const;
    // Replaces a session with the same id; keeps the newest `limit` of all
    // accounts, and always the one inserted.
    void insert(const RecentHistorySession& session, int limit = defaultLimit) const;
    // Removes the sessions whose scope equals this one (empty: the unscoped
    // ones), and every kept copy of an undecodable file.
    void clear(const QString& accountScope) const;

    // Trimmed of white space and line breaks, lower-cased.
    static QString normalized(const QString& scope);

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
