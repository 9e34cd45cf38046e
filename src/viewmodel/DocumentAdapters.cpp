/*
 * Forwards the document import and session preparation roles to the services that do the work.
 * Arguments taken by value are moved on, and the services' tasks are returned unwrapped, so
 * results and errors reach the caller as the services give them.
 */
#include "viewmodel/DocumentAdapters.h"

#include "documents/DocumentImportService.h"

DocumentImportAdapter::DocumentImportAdapter(std::unique_ptr<DocumentImportService> service)
    : m_service(std::move(service))
{
}

// Defined here, where DocumentImportService is complete: the unique_ptr member needs the full type
// to delete it, and the header only declares it.
DocumentImportAdapter::~DocumentImportAdapter() = default;

std::vector<QString> DocumentImportAdapter::pickDocumentURLs(AppMode mode, int existingCount,
                                                             std::optional<QString> message,
                                                             std::optional<bool> allowsMultipleSelection,
                                                             std::optional<int> limit)
{
    return m_service->pickDocumentURLs(mode, existingCount, std::move(message), allowsMultipleSelection, limit);
}

QCoro::Task<std::vector<UploadedDocument>> DocumentImportAdapter::importDocuments(std::vector<QString> paths, AppMode mode,
                                                                                  std::optional<InterviewDocumentRole> role,
                                                                                  CancelToken cancel)
{
    // The token moves on with the paths, so cancelling it acts on the service's own work.
    return m_service->importDocuments(std::move(paths), mode, role, std::move(cancel));
}

SessionPreparationAdapter::SessionPreparationAdapter(const PreparedSessionStore& store)
    : m_service(store)
{
}

QCoro::Task<SessionPreparationResult> SessionPreparationAdapter::prepare(SessionPreparationInput input, CancelToken cancel)
{
    return m_service.prepare(std::move(input), std::move(cancel));
}
