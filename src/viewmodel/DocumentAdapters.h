/*
 * Declares two adapters that let the view model reach the document services through abstract
 * roles. One owns its service through a pointer and keeps that type out of this header; the other
 * holds its service as a member.
 */
#pragma once

#include "viewmodel/DocumentImport.h"
#include "viewmodel/SessionPreparation.h"

#include <memory>

// Enough for a unique_ptr member as long as the constructor and destructor are defined where the
// type is complete.
class DocumentImportService;

// The document import role over the real service.
class DocumentImportAdapter final : public DocumentImport {
public:
    explicit DocumentImportAdapter(std::unique_ptr<DocumentImportService> service);
    ~DocumentImportAdapter() override;

    std::vector<QString> pickDocumentURLs(AppMode mode, int existingCount, std::optional<QString> message,
                                          std::optional<bool> allowsMultipleSelection, std::optional<int> limit) override;
    QCoro::Task<std::vector<UploadedDocument>> importDocuments(std::vector<QString> paths, AppMode mode,
                                                               std::optional<InterviewDocumentRole> role,
                                                               CancelToken cancel) override;

private:
    // Sole owner; the calls dereference it unchecked, so the constructor must be given a service.
    std::unique_ptr<DocumentImportService> m_service;
};

// The session-preparation role over the real service.
class SessionPreparationAdapter final : public SessionPreparation {
public:
    explicit SessionPreparationAdapter(const PreparedSessionStore& store);

    QCoro::Task<SessionPreparationResult> prepare(SessionPreparationInput input, CancelToken cancel) override;

private:
    // Held by value, so its full definition has to come in with the includes above.
    SessionPreparationService m_service;
};
