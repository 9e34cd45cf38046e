// The history folder a finished session is saved into, the text of a
// history file and the in-app recent history.
#include "viewmodel/AppViewModel.h"

#include "core/TextUtils.h"
#include "storage/RecentHistoryStore.h"
#include "viewmodel/FolderChooser.h"
#include "viewmodel/HistoryDocument.h"

QString AppViewModel::historySaveDirectoryURL()
{
    const QString configured = TextUtils::trimmed(m_preferences.historySaveFolderPath);
    if (!configured.isEmpty())
        return configured;
    std::optional<QString> chosen;
    if (m_services.folderChooser)
        chosen = m_services.folderChooser->chooseFolder(QStringLiteral("先选择一个保存历史记录的文件夹"));
    if (!chosen || chosen->isEmpty())
        throw HistoryFolderError();
    updatePreferences([&chosen](AppPreferences& preferences) { preferences.historySaveFolderPath = *chosen; });
    return *chosen;
}

QString AppViewModel::historyDocumentText(const std::vector<TranscriptFeedItem>& items) const
{
    return HistoryDocument::text(m_preferences.mode, scheduler().wallNow().toLocalTime(), items);
}
