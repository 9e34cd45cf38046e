#pragma once

#include "core/AppPaths.h"
#include "core/Cancellation.h"
#include "documents/DocumentExtractionCacheStore.h"
#include "documents/InterviewMaterialDigestCacheStore.h"
#include "documents/LocalInterviewMaterialAnalyzer.h"
#include "documents/PreparationFingerprint.h"
#include "models/PreparedSession.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class DocumentPicker;
class DocumentTextReaders;

// Lets the user choose defence or interview material and turns every chosen
// file into an UploadedDocument: its normalised text (from the extraction
// cache when the file is unchanged), its fingerprint and, for interview
// documents, the structured digest (from the digest cache when known).
//
// A batch reads its files on the service's worker threads, at most
// concurrencyWindow() at once, started in input order; the documents come
// back in input order on the caller's (main) thread. One failing file fails
// the batch: no further file is started, those running are cancelled and
// awaited and their documents discarded. A cancelled batch stops its readers
// and fails with DocumentReadCancelled. Destroying the service cancels every
// batch; a reader stuck inside a library call is not waited for past a
// moment, so quitting never hangs on an import.
class DocumentImportService {
public:
    struct Dependencies {
        std::shared_ptr<DocumentPicker> picker;
        // Defaults to the local readers.
        std::shared_ptr<const DocumentTextReaders> readers;
        // Defaults to the machine's.
        std::optional<int> activeProcessorCount;
    };

    DocumentImportService(const AppPaths& paths, Dependencies dependencies);
    ~DocumentImportService();

    static const QSet<QString>& imageExtensions();
    static const QSet<QString>& interviewExtensions();
    static const QSet<QString>& preExtensions();
    // max(1, min(cores / 2, 3)).
    static int concurrencyWindow(int activeProcessorCount);
    int concurrencyWindow() const { return concurrencyWindow(m_activeProcessorCount); }

    // The picker's patterns for the mode's extensions, each in lower and upper
    // case, sorted; empty (every file) for the modes without a set.
    static QStringList nameFilters(AppMode mode);

    // Main thread. Empty when the user cancels; throws tooManyFiles when
    // existingCount plus the choice exceeds the limit (10 for pre, else 1).
    std::vector<QString> pickDocumentURLs(AppMode mode, int existingCount, std::optional<QString> message = std::nullopt,
                                          std::optional<bool> allowsMultipleSelection = std::nullopt,
                                          std::optional<int> limit = std::nullopt);
    QCoro::Task<std::vector<UploadedDocument>> importDocuments(std::vector<QString> paths, AppMode mode,
                                                               std::optional<InterviewDocumentRole> role,
                                                               CancelToken cancel = CancelToken());
    // The picker, then the import of what was chosen.
    QCoro::Task<std::vector<UploadedDocument>> pickDocuments(AppMode mode, int existingCount,
                                                             std::optional<QString> message,
                                                             std::optional<bool> allowsMultipleSelection,
                                                             std::optional<int> limit,
                                                             std::optional<InterviewDocumentRole> role);

    const DocumentExtractionCacheStore& extractionCache() const;
    const InterviewMaterialDigestCacheStore& interviewDigestCache() const;

private:
    struct Batch;
    // What the reads use, shared with them: a read left running at shutdown
    // outlives the service.
    struct Readers;

    std::shared_ptr<DocumentPicker> m_picker;
    int m_activeProcessorCount;
    std::shared_ptr<const Readers> m_readers;
    // Cancelled when the service goes: every batch stops.
    CancelToken m_shutdown;
    // Released rather than destroyed when a read does not stop in time:
    // QThreadPool's destructor waits for its threads.
    std::unique_ptr<QThreadPool> m_workers;
};
