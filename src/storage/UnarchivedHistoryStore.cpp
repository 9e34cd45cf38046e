/*
 * Writes leftover sessions to the first folder that takes them, and reads them back from all the
 * session folders merged by id. The constructor fixes two path lists, one for session files and
 * one for notes, and their order decides which folder is tried first. load, keep and clear hold a
 * session file's path lock while they touch it; the notes use none. load leaves a file that read
 * whole in place, so its sessions come back on each load until clear removes them.
 */
#include "storage/UnarchivedHistoryStore.h"

#include "storage/JsonListFile.h"
#include "storage/StoreFileLock.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kFileName = QStringLiteral("unarchived-history.json");
const QString kNoteName = QStringLiteral("history-not-kept");
} // namespace

UnarchivedHistoryStore::UnarchivedHistoryStore(const AppPaths& paths)
{
    // An empty folder path is skipped, so m_files may end up with no entry at all; keep then
    // throws its own error.
    for (const QString& folder : {paths.stateDirectory(), paths.runtimeDirectory()})
        if (!folder.isEmpty()) {
            m_files.append(folder + QLatin1Char('/') + kFileName);
            m_notes.append(folder + QLatin1Char('/') + kNoteName);
        }
    // The data folder takes notes only, and comes last.
    m_notes.append(paths.dataFile(kNoteName));
}

UnarchivedHistoryStore::Loaded UnarchivedHistoryStore::load() const
{
    Loaded loaded;
    for (const QString& path : m_files) {
        // Held through setAside as well, so that keep cannot write a new file between the read and
        // the move.
        std::lock_guard lock(StoreFileLock::forPath(path));
        const JsonListFile<RecentHistorySession> file(path);
        try {
            JsonListFile<RecentHistorySession>::Salvaged read = file.readEach();
            if (read.damaged) {
                loaded.someUnreadable = true;
                // Moved, not copied: the folder may have no room for a copy.
                file.setAside();
            }
            for (RecentHistorySession& session : read.records) {
                // The first copy met wins: a session id found in the state folder hides the same
                // id in the runtime folder.
                const auto same = [&](const RecentHistorySession& kept) { return kept.id == session.id; };
                if (std::none_of(loaded.sessions.begin(), loaded.sessions.end(), same))
                    loaded.sessions.push_back(std::move(session));
            }
        } catch (const FileError&) {
            // Left where it is for a later launch.
            loaded.someUnreadable = true;
        }
    }
    return loaded;
}

QString UnarchivedHistoryStore::keep(const std::vector<RecentHistorySession>& sessions) const
{
    // Holds the latest failure only; it stays empty when there was no folder to try.
    std::optional<FileError> failure;
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        try {
            AtomicFile::preparePrivateDirectory(QFileInfo(m_files[i]).path());
            {
                // The inner scope releases this lock before another file's lock is taken below. No
                // two are held at once, so no lock order has to be kept.
                std::lock_guard lock(StoreFileLock::forPath(m_files[i]));
                AtomicFile::write(m_files[i], Json::encode(sessions), AtomicFile::ownerReadWrite);
            }
            // One copy: an older one elsewhere holds fewer.
            for (qsizetype other = 0; other < m_files.size(); ++other)
                if (other != i) {
                    std::lock_guard lock(StoreFileLock::forPath(m_files[other]));
                    // The result is ignored: a copy that stays is merged by id in load.
                    QFile::remove(m_files[other]);
                }
            return m_files[i];
        } catch (const FileError& error) {
            failure = error;
        }
    }
    throw failure.value_or(FileError(QStringLiteral("no folder to keep the sessions in")));
}

void UnarchivedHistoryStore::clear() const
{
    for (const QString& path : m_files) {
        std::lock_guard lock(StoreFileLock::forPath(path));
        QFile::remove(path);
    }
}

void UnarchivedHistoryStore::removeUnreadableCopies() const
{
    for (const QString& path : m_files)
        KeptAsideFile(path).removeKeptCopies();
}

// Two passes, so that words in a later folder are preferred to an empty note in an earlier one.
bool UnarchivedHistoryStore::noteNotKept(const QString& reason) const
{
    for (const QString& path : m_notes) {
        try {
            AtomicFile::preparePrivateDirectory(QFileInfo(path).path());
            AtomicFile::write(path, reason.toUtf8(), AtomicFile::ownerReadWrite);
            return true;
        } catch (const FileError&) {
        }
    }
    // A full disk still takes a file with nothing in it.
    for (const QString& path : m_notes) {
        if (AtomicFile::isSymbolicLink(path))
            continue;
        // O_TRUNC empties a note already there, and O_NOFOLLOW refuses a link put in place after
        // the check above.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

// No value means no note was found; an empty string means a note exists without readable words.
std::optional<QString> UnarchivedHistoryStore::notKeptReason() const
{
    for (const QString& path : m_notes) {
        try {
            if (const std::optional<QByteArray> words = AtomicFile::read(path))
                return QString::fromUtf8(words->left(1024)).trimmed();
        } catch (const FileError&) {
            // There, though its words cannot be read.
            return QString();
        }
    }
    return std::nullopt;
}

void UnarchivedHistoryStore::forgetNotKept() const
{
    for (const QString& path : m_notes)
        QFile::remove(path);
}
