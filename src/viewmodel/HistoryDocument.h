#pragma once

#include "models/AppMode.h"
#include "models/LiveItems.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>
#include <vector>

// No folder to save history into: the user cancelled the choice.
class HistoryFolderError : public std::runtime_error {
public:
    HistoryFolderError() : std::runtime_error("还没有选择历史保存位置") {}
};

// The plain-text history files a finished session is saved as, and the
// names they get. One place for the session's save and the history export.
namespace HistoryDocument {

// The header (title, mode, export time) and one block per item. Where the
// translations are in more than one language, each names its own: "【西班牙语】".
QString text(AppMode mode, const QDateTime& exportedAt, const std::vector<TranscriptFeedItem>& items);

// "Quillorbit-" + local time + ".txt"; a later file of the same second gets
// "-2", "-3", … before the extension, so it is still a managed file.
QString fileName(const QDateTime& localTime, int sequence = 1);

// Whether a folder entry is one of ours: "quillorbit-" prefix and "txt"
// extension, in any letter case.
bool isManagedFileName(const QString& name);

// Writes `text` as UTF-8 into `folder` (created if missing) under the first
// name of that second not taken yet, atomically; never replaces a file.
// Hidden copies that killed saves left in the folder go first. Returns the
// path written. Throws FileError.
QString writeUnique(const QString& folder, const QDateTime& localTime, const QString& text);

// Removes the hidden copies of a conversation (".Quillorbit-history.XXXXXX")
// that saves killed half-way left in `folder`; never one a save is writing.
// Blocking (the folder may be on a slow disk); failures are ignored.
void removeAbandonedTemporaries(const QString& folder);

} // namespace HistoryDocument
