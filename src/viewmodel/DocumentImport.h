#pragma once

#include "documents/PreparationFingerprint.h"
#include "models/AppMode.h"
#include "models/PreparedSession.h"
#include "core/Cancellation.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

// Role of the document import service (picking files, extracting their text,
// the extraction and digest caches). The view model creates it once and the
// material imports use it. Failures are DocumentImportError;
// documentErrorDescription() gives their text.
class DocumentImport {
public:
    virtual ~DocumentImport() = default;
    // Main thread; the modal picker. Empty when the user cancels; throws
    // tooManyFiles when existingCount plus the choice exceeds the limit.
    virtual std::vector<QString> pickDocumentURLs(AppMode mode, int existingCount, std::optional<QString> message,
                                                  std::optional<bool> allowsMultipleSelection,
                                                  std::optional<int> limit) = 0;
    // Reads the files off the main thread and resumes on it; the documents
    // come back in the order of `paths`, or the whole batch fails. Cancelling
    // `cancel` stops the reads.
    virtual QCoro::Task<std::vector<UploadedDocument>> importDocuments(std::vector<QString> paths, AppMode mode,
                                                                       std::optional<InterviewDocumentRole> role,
                                                                       CancelToken cancel) = 0;
};
