/*
 * Turns chosen paths into uploaded documents on a private thread pool and hands them back through
 * a coroutine. A batch object shared by the coroutine and its workers carries the paths, the next
 * index, the first error and one result slot per file. Each worker claims an index, then tries the
 * extraction cache, and on a miss reads, normalises and stores the text; the fingerprint and an
 * optional digest follow. Workers own shares of the readers and the batch rather than a pointer to
 * the service, which may be destroyed while they run.
 */
#include "documents/DocumentImportService.h"

#include "core/TextUtils.h"
#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"
#include "documents/DocumentPicker.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

namespace {

constexpr int defencePickerLimit = 10;
constexpr int otherPickerLimit = 1;
// Upper bound on the files one batch reads at once; the pool's thread count is derived from it
// too.
constexpr int maximumWindow = 3;
// How long the service's end waits for cancelled readers to stop.
constexpr std::chrono::milliseconds shutdownGrace{1000};
// 0001-01-01T00:00:00Z, the date used when a file has none.
constexpr double distantPastSeconds = -62135769600.0;

QString pathExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // One test covers three cases without an extension: no dot (-1), only a leading dot as in
    // ".profile" (0), and a trailing dot as in "notes.". For "a.tar.gz" the last dot counts,
    // giving "gz".
    if (dot <= 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1);
}

// The defaults are what callers see when the attributes cannot be read. They still go into the
// cache lookup and the fingerprint like real values.
struct FileFacts {
    quint64 size = 0;
    double modificationSeconds = distantPastSeconds;
};

// Unreadable attributes are no error: size 0 and the distant past stand in.
FileFacts fileFacts(const QString& path)
{
    const std::optional<QByteArray> native = DocumentText::nativePath(path);
    struct stat info {};
    if (!native || ::stat(native->constData(), &info) != 0)
        return {};
    // Nanoseconds become the fraction: 1700000000 s and 500000000 ns give 1700000000.5.
    return FileFacts{quint64(info.st_size), double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9};
}

QString roleText(std::optional<InterviewDocumentRole> role)
{
    return role ? rawValue(*role) : QStringLiteral("none");
}

QString characters(const QString& text)
{
    return QString::number(TextUtils::graphemeCount(text));
}

} // namespace

// One const instance serves the workers of every batch, up to six threads at once, so whatever is
// added here must bear concurrent calls.
struct DocumentImportService::Readers {
    Readers(std::shared_ptr<const DocumentTextReaders> textReaders, const AppPaths& paths)
        : readers(std::move(textReaders))
        , extractionCache(paths)
        , interviewDigestCache(paths)
    {
    }

    std::shared_ptr<const DocumentTextReaders> readers;
    DocumentExtractionCacheStore extractionCache;
    InterviewMaterialDigestCacheStore interviewDigestCache;
    LocalInterviewMaterialAnalyzer interviewAnalyzer;

    // One file, on a worker thread.
    UploadedDocument readDocument(const QString& path, AppMode mode, std::optional<InterviewDocumentRole> role,
                                  const ReadCancellation& cancel) const;
    QString extractText(const QString& path, const QString& extension, const ReadCancellation& cancel) const;
    std::optional<QString> localStructuredDigest(const QString& text, const QString& fingerprint,
                                                 std::optional<InterviewDocumentRole> role) const;
};

// Lives as long as the last worker, callback or coroutine that holds it. The paths, mode and role
// are set before the first worker starts and are only read afterwards, so they need no lock.
struct DocumentImportService::Batch {
    std::vector<QString> paths;
    AppMode mode = AppMode::pre;
    std::optional<InterviewDocumentRole> role;
    // Set by the caller's cancellation, the service's end or the first failure.
    ReadCancellation cancel;

    // Guards the four members below while workers run. The coroutine reads them without it, but
    // only after awaiting every worker.
    std::mutex mutex;
    size_t next = 0;
    bool failed = false;
    std::exception_ptr error;
    // One slot per path, at the same index; an empty slot means that no document was produced for
    // that file.
    std::vector<std::optional<UploadedDocument>> results;
};

// An absent reader set or processor count falls back to the local readers and
// QThread::idealThreadCount(). The picker may stay null, which later counts as choosing nothing.
// With six threads in the pool, the workers of a third full batch queue until a thread is free.
DocumentImportService::DocumentImportService(const AppPaths& paths, Dependencies dependencies)
    : m_picker(std::move(dependencies.picker))
    , m_activeProcessorCount(dependencies.activeProcessorCount.value_or(QThread::idealThreadCount()))
    , m_readers(std::make_shared<const Readers>(
          dependencies.readers ? std::move(dependencies.readers) : std::make_shared<LocalDocumentTextReaders>(), paths))
    , m_workers(std::make_unique<QThreadPool>())
{
    // Room for two batches at once (a résumé and a motivation letter).
    m_workers->setMaxThreadCount(2 * maximumWindow);
}

DocumentImportService::~DocumentImportService()
{
    // This must come before the wait: it reaches each running batch through its subscription, and
    // without it the readers would simply carry on through the grace period.
    m_shutdown.cancel();
    // Cancelled readers stop at their next check, within a moment. One stuck
    // inside a library call is left to finish by itself, holding only what it
    // shares with the service: quitting does not wait for it.
    if (!m_workers->waitForDone(int(shutdownGrace.count()))) {
        debugLog(QStringLiteral("import"), QStringLiteral("reads still running at shutdown are left to finish"));
        (void)m_workers.release();
    }
}

const DocumentExtractionCacheStore& DocumentImportService::extractionCache() const
{
    return m_readers->extractionCache;
}

const InterviewMaterialDigestCacheStore& DocumentImportService::interviewDigestCache() const
{
    return m_readers->interviewDigestCache;
}

const QSet<QString>& DocumentImportService::imageExtensions()
{
    // Initialised once, on first use; C++ makes that safe when several workers arrive together.
    // The entries are lower case, so a caller must lower the extension before looking it up, as
    // readDocument does.
    static const QSet<QString> set{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp")};
    return set;
}

// Used twice: for the picker's patterns and by readDocument, which refuses other extensions in
// interview mode. An image type added to imageExtensions() is accepted here as well.
const QSet<QString>& DocumentImportService::interviewExtensions()
{
    static const QSet<QString> set = QSet<QString>{QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("txt"),
                                                   QStringLiteral("md")}
                                         .unite(imageExtensions());
    return set;
}

// Feeds only the picker's patterns. readDocument does not check it, so in pre mode a path handed
// straight to importDocuments with an extension outside this set goes to the plain text reader.
const QSet<QString>& DocumentImportService::preExtensions()
{
    static const QSet<QString> set =
        QSet<QString>{QStringLiteral("pdf"),  QStringLiteral("docx"), QStringLiteral("txt"),   QStringLiteral("md"),
                      QStringLiteral("py"),   QStringLiteral("js"),   QStringLiteral("ts"),    QStringLiteral("java"),
                      QStringLiteral("cpp"),  QStringLiteral("cc"),   QStringLiteral("cxx"),   QStringLiteral("c"),
                      QStringLiteral("swift"), QStringLiteral("json"), QStringLiteral("yaml"), QStringLiteral("yml"),
                      QStringLiteral("csv"),  QStringLiteral("tex"),  QStringLiteral("ipynb")}
            .unite(imageExtensions());
    return set;
}

int DocumentImportService::concurrencyWindow(int activeProcessorCount)
{
    // Integer division, then clamped to 1 to 3: 1 core gives 0 and so 1, 4 cores give 2, and 16
    // cores give 8 and so 3. The lower bound matters because a window of 0 would start no worker
    // at all.
    return std::max(1, std::min(activeProcessorCount / 2, maximumWindow));
}

QStringList DocumentImportService::nameFilters(AppMode mode)
{
    const QSet<QString>* set = mode == AppMode::pre         ? &preExtensions()
                               : mode == AppMode::interview ? &interviewExtensions()
                                                            : nullptr;
    if (!set)
        return {};
    QStringList extensions(set->begin(), set->end());
    // A QSet iterates in no fixed order, so without sorting the filter list could differ from run
    // to run.
    extensions.sort();
    QStringList filters;
    for (const QString& extension : extensions)
        filters << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return filters;
}

std::vector<QString> DocumentImportService::pickDocumentURLs(AppMode mode, int existingCount,
                                                             std::optional<QString> message,
                                                             std::optional<bool> allowsMultipleSelection,
                                                             std::optional<int> limit)
{
    DocumentPickerRequest request;
    request.prompt = QStringLiteral("导入文件");
    request.message = message.value_or(mode == AppMode::interview ? QStringLiteral("选择简历文件")
                                                                  : QStringLiteral("选择项目资料文件"));
    request.allowsMultipleSelection = allowsMultipleSelection.value_or(mode == AppMode::pre);
    request.nameFilters = nameFilters(mode);
    // A missing picker and a cancelled dialog look the same from here on: both give an empty list,
    // and the limit is not checked.
    const QStringList chosen = m_picker ? m_picker->chooseFiles(request) : QStringList();
    if (chosen.isEmpty())
        return {};
    const int effectiveLimit = limit.value_or(mode == AppMode::pre ? defencePickerLimit : otherPickerLimit);
    // The limit counts documents already present. In pre mode, 8 existing and 2 chosen make 10 and
    // pass; 8 and 3 make 11 and throw, and none of the choice is imported.
    if (existingCount + chosen.size() > effectiveLimit)
        throw DocumentImportError::tooManyFiles(effectiveLimit);
    return std::vector<QString>(chosen.begin(), chosen.end());
}

QCoro::Task<std::vector<UploadedDocument>> DocumentImportService::pickDocuments(
    AppMode mode, int existingCount, std::optional<QString> message, std::optional<bool> allowsMultipleSelection,
    std::optional<int> limit, std::optional<InterviewDocumentRole> role)
{
    // Because this runs inside a coroutine, a tooManyFiles error is stored in the task and reaches
    // whoever awaits it.
    std::vector<QString> paths = pickDocumentURLs(mode, existingCount, std::move(message), allowsMultipleSelection, limit);
    if (paths.empty())
        co_return std::vector<UploadedDocument>();
    // No cancel token is passed on, so a batch started here is stopped only by a failing file or
    // by the end of the service.
    co_return co_await importDocuments(std::move(paths), mode, role);
}

QCoro::Task<std::vector<UploadedDocument>> DocumentImportService::importDocuments(std::vector<QString> paths,
                                                                                   AppMode mode,
                                                                                   std::optional<InterviewDocumentRole> role,
                                                                                   CancelToken cancel)
{
    // What is needed from the service is read before the first co_await, since the service may be
    // gone when the coroutine resumes.
    const int window = concurrencyWindow();
    const QString modeText = rawValue(mode);
    debugLog(QStringLiteral("import"), QStringLiteral("batch start mode=") + modeText + QStringLiteral(" role=")
                                           + roleText(role) + QStringLiteral(" count=") + QString::number(paths.size())
                                           + QStringLiteral(" concurrency=") + QString::number(window));

    auto batch = std::make_shared<Batch>();
    batch->paths = std::move(paths);
    batch->mode = mode;
    batch->role = role;
    // Sizing the slots up front lets workers finish in any order while the documents keep the
    // input order.
    batch->results.resize(batch->paths.size());
    // Held until the batch ends; either token may outlive it.
    const CancelToken::Subscription byCaller = cancel.onCancel([batch] { batch->cancel.cancel(); });
    const CancelToken::Subscription byShutdown = m_shutdown.onCancel([batch] { batch->cancel.cancel(); });

    // Each worker takes the next unstarted file until none is left or the
    // batch has failed or been cancelled, so at most `window` files are read
    // at once, in input order.
    const auto work = [readers = m_readers, batch] {
        // The lambda owns copies of the two shared pointers and does not capture this, so a worker
        // left behind at shutdown still has valid readers and a valid batch.
        for (;;) {
            size_t index = 0;
            {
                // Checking and advancing happen under one lock, so two workers cannot claim the
                // same index. The lock ends with this block, before the slow read.
                std::lock_guard lock(batch->mutex);
                // A stop seen here leaves the remaining slots empty, which is how the coroutine
                // later recognises files that were never started.
                if (batch->failed || batch->cancel.isCancelled() || batch->next >= batch->paths.size())
                    return;
                index = batch->next++;
            }
            try {
                // Runs without the mutex; holding it would make the batch read one file at a time.
                UploadedDocument document =
                    readers->readDocument(batch->paths[index], batch->mode, batch->role, batch->cancel);
                std::lock_guard lock(batch->mutex);
                batch->results[index] = std::move(document);
            } catch (...) {
                std::lock_guard lock(batch->mutex);
                // Only the first failure is kept. Cancelling makes other readers throw in turn,
                // and since failed is already set under this lock, those later exceptions cannot
                // replace the real cause.
                if (!batch->failed) {
                    batch->failed = true;
                    batch->error = std::current_exception();
                    // The others' documents would be discarded: they stop.
                    batch->cancel.cancel();
                }
                // The exception must not leave the lambda: it travels in the batch instead, so the
                // coroutine can await all workers before it throws.
                return;
            }
        }
    };
    std::vector<QFuture<void>> workers;
    // No more workers than files: a window of 3 with 2 paths starts 2. An empty list starts none,
    // and the task returns an empty vector.
    const size_t workerCount = std::min(size_t(window), batch->paths.size());
    for (size_t i = 0; i < workerCount; ++i)
        workers.push_back(QtConcurrent::run(m_workers.get(), work));
    // Nothing of the service is touched after this point: it may be gone.
    for (QFuture<void>& worker : workers)
        co_await worker;

    // An error takes precedence over empty slots, so the caller sees the failing file's exception
    // and not a cancellation that merely followed from it.
    if (batch->error)
        std::rethrow_exception(batch->error);
    std::vector<UploadedDocument> documents;
    documents.reserve(batch->results.size());
    // Only empty slots count as cancelled. If the cancellation arrives after the last document is
    // stored, the batch still succeeds.
    for (auto& result : batch->results) {
        // Cancelled before this file was started.
        if (!result)
            throw DocumentReadCancelled();
        documents.push_back(std::move(*result));
    }
    debugLog(QStringLiteral("import"), QStringLiteral("batch completed mode=") + modeText + QStringLiteral(" role=")
                                           + roleText(role) + QStringLiteral(" imported=")
                                           + QString::number(documents.size()));
    co_return documents;
}

QString DocumentImportService::Readers::extractText(const QString& path, const QString& extension,
                                                    const ReadCancellation& cancel) const
{
    // The comparisons are exact, so the extension must already be lower case.
    if (extension == QLatin1String("pdf"))
        return readers->readPDF(path, cancel);
    if (extension == QLatin1String("docx"))
        return readers->readDOCX(path, cancel);
    if (extension == QLatin1String("ipynb"))
        return readers->readNotebook(path, cancel);
    if (imageExtensions().contains(extension))
        return readers->readImageText(path, cancel);
    // The fallback for everything else: text, source code, unknown extensions and files without
    // one.
    return readers->readPlainText(path, cancel);
}

UploadedDocument DocumentImportService::Readers::readDocument(const QString& path, AppMode mode,
                                                              std::optional<InterviewDocumentRole> role,
                                                              const ReadCancellation& cancel) const
{
    const QString fileName = QFileInfo(path).fileName();
    const QString extension = pathExtension(fileName).toLower();
    // Taken before the read. If the file changes while it is being read, the text is filed under
    // the old size and time, so a later lookup with a new size, or a time at least half a second
    // away, misses and reads again.
    const FileFacts facts = fileFacts(path);
    // Checked before the cache and the readers, so a refused file is neither looked up nor opened
    // for its text.
    if (mode == AppMode::interview && !interviewExtensions().contains(extension))
        throw DocumentImportError::unsupportedFile(fileName);
    const QString modeText = rawValue(mode);
    debugLog(QStringLiteral("import"), QStringLiteral("read start mode=") + modeText + QStringLiteral(" file=") + fileName
                                           + QStringLiteral(" ext=") + extension);

    // A hit returns text that was already length-checked and normalised when it was saved, so both
    // steps are skipped. The digest is still worked out, as the role may differ from last time.
    if (auto cached = extractionCache.cachedText(path, fileName, extension, facts.size, facts.modificationSeconds)) {
        debugLog(QStringLiteral("import"),
                 QStringLiteral("cache hit file=") + fileName + QStringLiteral(" chars=") + characters(*cached));
        // Uses the file's current facts, not those stored with the entry, whose time may differ by
        // less than the tolerance.
        const QString fingerprint = PreparationFingerprint::documentFingerprint(fileName, extension, path, facts.size,
                                                                                facts.modificationSeconds, *cached);
        auto digest = localStructuredDigest(*cached, fingerprint, role);
        return UploadedDocument::make(fileName, extension, path, *cached, std::move(digest), fingerprint);
    }

    // The lambda keeps the raw text local, so it is freed once the normalised copy exists. The
    // length check sees the raw size, before normalisation can change it.
    const QString text = [&] {
        const QString extracted = extractText(path, extension, cancel);
        DocumentText::checkTextLength(extracted.size(), fileName);
        return DocumentText::normalizeText(extracted);
    }();
    // Thrown before the save, so an empty result is not remembered and the next import tries the
    // file again.
    if (text.isEmpty())
        throw DocumentImportError::emptyExtraction(fileName);
    const QString fingerprint = PreparationFingerprint::documentFingerprint(fileName, extension, path, facts.size,
                                                                            facts.modificationSeconds, text);
    // Saved before the digest is made, so the extraction is kept even if that step throws. For a
    // text over the store's length limit this does nothing, and the file is read again next time.
    extractionCache.save(path, fileName, extension, facts.size, facts.modificationSeconds, text);
    auto digest = localStructuredDigest(text, fingerprint, role);
    debugLog(QStringLiteral("import"), QStringLiteral("read completed mode=") + modeText + QStringLiteral(" file=")
                                           + fileName + QStringLiteral(" chars=") + characters(text)
                                           + QStringLiteral(" structured=")
                                           + (digest ? QStringLiteral("true") : QStringLiteral("false")));
    return UploadedDocument::make(fileName, extension, path, text, std::move(digest), fingerprint);
}

std::optional<QString> DocumentImportService::Readers::localStructuredDigest(const QString& text,
                                                                             const QString& fingerprint,
                                                                             std::optional<InterviewDocumentRole> role) const
{
    // Without a role there is nothing to analyse for: the document carries no digest, and the
    // digest cache is not touched.
    if (!role)
        return std::nullopt;
    // The key is the fingerprint together with the role, so one file imported under two roles is
    // analysed for each of them.
    if (auto cached = interviewDigestCache.digest(fingerprint, *role))
        return cached;
    QString digest = interviewAnalyzer.structuredDigest(text, *role);
    interviewDigestCache.save(digest, fingerprint, *role);
    return digest;
}
