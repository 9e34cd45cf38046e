#pragma once

#include "core/AppPaths.h"
#include "models/ConversationHistory.h"

#include <optional>
#include <vector>

// Finished sessions the recent history could not take at quit (its folder on
// a full disk), kept for the next launch to put into it: as
// "unarchived-history.json", in the recent history's own format and private
// to the user, in the state folder, else in the runtime folder (apart from
// the data folder's disk on most desktops). Where neither has room, a note
// "history-not-kept" says why they were lost, for the next launch to tell:
// its words where they fit, else an empty file, which needs no room at all.
// A file that does not read whole is kept aside as
// "unarchived-history.json.unreadable" (then ".2", …) with the sessions in it
// that read taken all the same. Main thread only.
class UnarchivedHistoryStore {
public:
    struct Loaded {
        // Oldest first, as they were kept.
        std::vector<RecentHistorySession> sessions;
        bool someUnreadable = false;
    };

    explicit UnarchivedHistoryStore(const AppPaths& paths);

    // What every folder keeps, each session once.
    Loaded load() const;
    // Keeps `sessions` in the first folder that takes them whole; another
    // folder's earlier copy goes. Returns the file written. Throws FileError
    // (the last folder's) where none does.
    QString keep(const std::vector<RecentHistorySession>& sessions) const;
    // Removes the kept sessions, once the recent history has them.
    void clear() const;
    // Removes the copies of files that did not read whole ("清空历史").
    void removeUnreadableCopies() const;

    // Notes why sessions were lost: in the first folder (state, runtime,
    // data) that takes the words, else as an empty note. False where not even
    // that could be made.
    bool noteNotKept(const QString& reason) const;
    // The words of a note left by an earlier quit; empty when it had no room
    // for them.
    std::optional<QString> notKeptReason() const;
    void forgetNotKept() const;

    // The files where sessions are kept, in the order they are tried.
    const QStringList& filePaths() const { return m_files; }

private:
    QStringList m_files;
    QStringList m_notes;
};
