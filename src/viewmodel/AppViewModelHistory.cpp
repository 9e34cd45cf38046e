// The history folder a finished session is saved into, its choice, opening
// and clearing, the text of a history file and the in-app recent history.
#include "viewmodel/AppViewModel.h"

#include "core/AtomicFile.h"
#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "storage/RecentHistoryStore.h"
#include "storage/UnarchivedHistoryStore.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/DesktopRoles.h"
#include "viewmodel/FolderChooser.h"
#include "viewmodel/HistoryDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <iterator>

QString AppViewModel::historySaveDirectoryURL()
{
    // After a save that failed, the folder is asked for again (a full disk,
    // a folder taken away): the session waits with capture stopped meanwhile.
    const std::optional<QString> configured = configuredHistorySaveFolderURL();
    if (configured && !m_state.sessionLifecycle.choosesFolderOnSave)
        return *configured;
    std::optional<QString> chosen;
    if (m_services.folderChooser)
        chosen = m_services.folderChooser->chooseFolder(QStringLiteral("先选择一个保存历史记录的文件夹"));
    if (!chosen || chosen->isEmpty())
        throw HistoryFolderError();
    updatePreferences([&chosen](AppPreferences& preferences) { preferences.historySaveFolderPath = *chosen; });
    return *chosen;
}

std::optional<QString> AppViewModel::configuredHistorySaveFolderURL() const
{
    const QString path = TextUtils::trimmed(m_preferences.historySaveFolderPath);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString AppViewModel::historySaveFolderDisplayText() const
{
    return configuredHistorySaveFolderURL().value_or(QStringLiteral("未选择保存位置"));
}

bool AppViewModel::hasHistorySaveFolderConfigured() const
{
    return configuredHistorySaveFolderURL().has_value();
}

bool AppViewModel::canClearSavedHistory() const
{
    return hasHistorySaveFolderConfigured() || !m_recentHistorySessions.empty();
}

void AppViewModel::chooseHistorySaveFolder()
{
    if (!m_services.folderChooser)
        return;
    const std::optional<QString> chosen =
        m_services.folderChooser->chooseFolder(QStringLiteral("选择保存 Quillorbit 历史记录的位置"));
    if (!chosen || chosen->isEmpty())
        return;
    updatePreferences([&chosen](AppPreferences& preferences) { preferences.historySaveFolderPath = *chosen; });
}

void AppViewModel::openHistorySaveFolder()
{
    const std::optional<QString> folder = configuredHistorySaveFolderURL();
    if (!folder) {
        setErrorText(QStringLiteral("还没有选择历史保存位置"));
        return;
    }
    try {
        AtomicFile::ensureDirectory(*folder);
    } catch (const std::exception& error) {
        setErrorText(QStringLiteral("打开历史文件夹失败：") + AccountFailures::userMessage(error));
        debugLog(QStringLiteral("history"), QStringLiteral("open folder failed error=") + AccountFailures::errorDescription(error));
        return;
    }
    m_services.urlOpener->open(QUrl::fromLocalFile(*folder));
}

void AppViewModel::removeAbandonedHistoryTemporaries() const
{
    const std::optional<QString> folder = configuredHistorySaveFolderURL();
    if (!folder)
        return;
    // Off the main thread: the folder may be on a slow or absent disk. The
    // next save in the folder sweeps it too, should that come first.
    QThreadPool::globalInstance()->start([folder = *folder] { HistoryDocument::removeAbandonedTemporaries(folder); });
}

bool AppViewModel::isManagedHistoryFile(const QString& path)
{
    return HistoryDocument::isManagedFileName(QFileInfo(path).fileName());
}

void AppViewModel::clearSavedHistory()
{
    const std::optional<QString> folder = configuredHistorySaveFolderURL();
    if (folder && QFileInfo::exists(*folder)) {
        const QFileInfo info(*folder);
        QDir dir(*folder);
        if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
            setErrorText(QStringLiteral("清空历史失败：无法读取文件夹 ") + *folder);
            return;
        }
        // Only our own regular files: a directory or a link of that name is
        // not ours to remove, and nothing is removed through a link.
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!isManagedHistoryFile(entry.fileName()) || entry.isSymLink() || !entry.isFile())
                continue;
            QFile file(entry.filePath());
            if (!file.remove()) {
                setErrorText(QStringLiteral("清空历史失败：") + file.errorString());
                return;
            }
        }
    }
    try {
        m_services.recentHistoryStore->clear(currentAccountScope());
    } catch (const std::exception& error) {
        setErrorText(QStringLiteral("清空历史失败：") + AccountFailures::userMessage(error));
        debugLog(QStringLiteral("history"), QStringLiteral("clear failed error=") + AccountFailures::errorDescription(error));
        return;
    }
    // Sessions a full disk left waiting in memory are part of what was cleared.
    const QString scope = RecentHistoryStore::normalized(currentAccountScope());
    std::vector<RecentHistorySession>& waiting = m_state.launch.unarchivedHistory;
    std::erase_if(waiting, [&](const RecentHistorySession& session) {
        return RecentHistoryStore::normalized(session.accountScope) == scope;
    });
    // And so are those an earlier quit kept aside, and what of them did not read.
    const UnarchivedHistoryStore& aside = *m_services.unarchivedHistoryStore;
    aside.removeUnreadableCopies();
    if (std::exchange(m_state.launch.unarchivedHistoryKeptAside, false)) {
        try {
            if (!waiting.empty()) {
                aside.keep(waiting);
                m_state.launch.unarchivedHistoryKeptAside = true;
            } else {
                aside.clear();
            }
        } catch (const std::exception& error) {
            // What was cleared must not come back; the rest waits in memory for the quit.
            aside.clear();
            debugLog(QStringLiteral("history"), QStringLiteral("sessions kept aside not rewritten error=")
                                                    + AccountFailures::errorDescription(error));
        }
    }
    refreshRecentHistorySessions();
    setErrorText(std::nullopt);
}

QString AppViewModel::historyDocumentText(const std::vector<TranscriptFeedItem>& items) const
{
    return HistoryDocument::text(m_preferences.mode, scheduler().wallNow().toLocalTime(), items);
}

void AppViewModel::takeSessionsKeptAside()
{
    const UnarchivedHistoryStore& aside = *m_services.unarchivedHistoryStore;
    LaunchMemory& launch = m_state.launch;
    if (std::optional<QString> reason = aside.notKeptReason()) {
        // Only a note that had no room for its words is empty.
        launch.historyNotKeptReason = reason->isEmpty() ? QStringLiteral("磁盘空间不足") : *reason;
        debugLog(QStringLiteral("history"), QStringLiteral("an earlier quit could not keep its sessions reason=")
                                                + *launch.historyNotKeptReason);
    }
    UnarchivedHistoryStore::Loaded kept = aside.load();
    if (kept.someUnreadable)
        launch.historyNoticeDue = true;
    if (kept.sessions.empty())
        return;
    debugLog(QStringLiteral("history"), QStringLiteral("sessions kept aside at the last quit count=")
                                            + QString::number(kept.sessions.size()));
    launch.unarchivedHistoryKeptAside = true;
    launch.unarchivedHistory.insert(launch.unarchivedHistory.begin(), std::make_move_iterator(kept.sessions.begin()),
                                    std::make_move_iterator(kept.sessions.end()));
    // Without room they wait in memory, and aside, as they did.
    archiveUnarchivedHistory();
}
