#pragma once

#include "core/AppPaths.h"
#include "models/ConversationHistory.h"

#include <vector>

// The most recent finished sessions of every account in "recent-history.json",
// stored in the order they were kept (the latest first) and read newest first
// by end time. Each session is read on its own: one that does not decode
// (a damaged record, a file of NULs) is left out and the others stay. A
// change keeps such a file aside as "recent-history.json.unreadable" (then
// ".unreadable.2", …, never replacing or removing a copy) before writing, and
// throws (FileError) rather than overwrite a file it cannot read.
// Each read-modify-write holds the file's lock.
class RecentHistoryStore {
public:
    static constexpr int defaultLimit = 20;

    // What a read found: the sessions, and whether some of the file could not be read.
    struct Loaded {
        std::vector<RecentHistorySession> sessions;
        bool someUnreadable = false;
    };

    explicit RecentHistoryStore(const AppPaths& paths);

    // The unscoped sessions plus, for a non-empty scope, that account's; newest first.
    std::vector<RecentHistorySession> load(const QString& accountScope) const;
    Loaded loadReportingDamage(const QString& accountScope) const;
    // Replaces a session with the same id; keeps the `limit` sessions of all
    // accounts kept last, the one inserted first, whatever their end times. Returns whether some of the
    // file could not be read (and was kept aside).
    bool insert(const RecentHistorySession& session, int limit = defaultLimit) const;
    // Removes the sessions whose scope equals this one (empty: the unscoped
    // ones), and every kept copy of an undecodable file.
    void clear(const QString& accountScope) const;

    // Trimmed of white space and line breaks, lower-cased.
    static QString normalized(const QString& scope);

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
