#pragma once

#include "backend/LLMProvider.h"
#include "core/Cancellation.h"
#include "models/PreparedSession.h"
#include "storage/PreparedSessionStore.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

// What the preparation flow hands over for one mode's materials.
struct SessionPreparationInput {
    AppMode mode = AppMode::pre;
    QString accountScope;
    QString materialsFingerprint;
    std::shared_ptr<LLMProvider> provider;
    // The defence files, or the résumé documents.
    std::vector<UploadedDocument> uploadedDocuments;
    // Empty for a defence; the motivation-letter documents for an interview.
    std::vector<UploadedDocument> supplementalDocuments;
    // The project description as typed; empty for an interview.
    QString userDescription;
};

struct SessionPreparationResult {
    PreparedSession session;
    // Every stored session after the insertion, in stored order.
    std::vector<PreparedSession> allSessions;
};

// Turns one set of materials into the active prepared session of its mode
// and account: a defence with no files and a description of at most 24
// characters is prepared locally, everything else by the answer service.
class SessionPreparationService {
public:
    static constexpr int localDescriptionLimit = 24;

    explicit SessionPreparationService(const PreparedSessionStore& store);

    // Resumes on the calling (main) thread; the store is written on a worker.
    // Provider failures pass through unchanged, and nothing is stored after
    // one; a store failure is a FileError with a Chinese text (its cause logged). Once `cancel` is cancelled nothing is
    // stored either: the call ends with TransportError(cancelled), like a
    // cancelled request.
    QCoro::Task<SessionPreparationResult> prepare(SessionPreparationInput input, CancelToken cancel = CancelToken());

    static std::optional<PreparedSessionContext> locallyPreparedContext(const SessionPreparationInput& input);

private:
    PreparedSessionStore m_store;
};
