/*
 * Turns one mode's materials into a stored, active session. The context comes from a fixed local
 * template or from the provider; its fields and those of the input fill a new session, which a
 * worker then inserts into the store. The provider step has to succeed before the write starts,
 * and the caller gets back both the new session and the list the store returned.
 */
#include "documents/SessionPreparationService.h"

#include "core/AtomicFile.h"
#include "core/HttpTransport.h"
#include "core/TextUtils.h"
#include "core/WorkerCall.h"
#include "diagnostics/DebugLog.h"

#include <QCoroFuture>
#include <QDateTime>

SessionPreparationService::SessionPreparationService(const PreparedSessionStore& store)
    : m_store(store)
{
}

// Returns nothing when the provider has to be asked. The limit counts graphemes of the trimmed
// text, so an accented letter counts once and outer spaces not at all: 24 are prepared here, 25
// are not, and neither is a blank description.
std::optional<PreparedSessionContext> SessionPreparationService::locallyPreparedContext(const SessionPreparationInput& input)
{
    const QString description = TextUtils::trimmed(input.userDescription);
    if (input.mode != AppMode::pre || !input.uploadedDocuments.empty() || !input.supplementalDocuments.empty()
        || description.isEmpty() || TextUtils::graphemeCount(description) > localDescriptionLimit)
        return std::nullopt;
    PreparedSessionContext context;
    // No request is sent on this path, yet the context still records the provider and model, so
    // input.provider must be set here too.
    context.provider = input.provider->kind();
    context.model = input.provider->model();
    context.summary = QStringLiteral("Minimal project context:\n- Student provided a very short project description: ")
                    + description
                    + QStringLiteral("\n- No project files were uploaded.\n- Treat project details as incomplete and do "
                                     "not invent missing facts.");
    context.createdAt = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    context.documentCount = 0;
    return context;
}

QCoro::Task<SessionPreparationResult> SessionPreparationService::prepare(SessionPreparationInput input, CancelToken cancel)
{
    // A copy: the store only names its file, and the write below may outlive this service.
    const PreparedSessionStore store = m_store;
    std::optional<PreparedSessionContext> context = locallyPreparedContext(input);
    if (!context) {
        LLMPreparationRequest request{input.mode, input.uploadedDocuments, input.supplementalDocuments,
                                      input.userDescription};
        // An exception from the provider leaves the coroutine here, before a session exists or the
        // store is touched.
        context = co_await input.provider->prepareSession(std::move(request), cancel);
    }

    PreparedSession session;
    session.id = QUuid::createUuid();
    session.mode = input.mode;
    session.accountScope = input.accountScope;
    session.materialsFingerprint = input.materialsFingerprint;
    session.provider = context->provider;
    session.model = context->model;
    session.preparedDigest = context->summary;
    session.createdAt = context->createdAt;
    for (const auto* documents : {&input.uploadedDocuments, &input.supplementalDocuments})
        for (const UploadedDocument& document : *documents)
            session.sourceFilesMetadata.push_back(PreparedSourceFileMetadata::from(document));
    // Kept as typed, while the local summary holds the trimmed text.
    session.userDescription = input.userDescription;
    session.isActive = true;

    const AppMode mode = input.mode;
    // A named future: a temporary in the co_await expression does not live long enough with GCC 12.
    auto write = WorkerCall::runCaught([store, session, mode, cancel] {
        try {
            return store.insertAndActivate(session, mode, cancel);
        } catch (const FileError& error) {
            // The file system's words are English: the log keeps them.
            debugLog(QStringLiteral("prepare"), QStringLiteral("store write failed error=") + error.message());
            throw FileError(QStringLiteral("保存本地 session 失败：无法写入本地文件"));
        }
    });
    auto written = co_await write;
    std::optional<std::vector<PreparedSession>> stored = WorkerCall::valueOrThrow(std::move(written));
    // The store answers a cancelled write with an empty optional instead of an exception; it
    // becomes the same kind of error as a cancelled request.
    if (!stored)
        throw TransportError(TransportError::Kind::cancelled, QStringLiteral("session preparation cancelled"));
    // The worker's lambda captured its own copy of the session, so this one can be moved out.
    co_return SessionPreparationResult{std::move(session), std::move(*stored)};
}
