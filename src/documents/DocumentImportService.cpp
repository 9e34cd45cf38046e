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
#include <exception>
#include <mutex>

namespace {

constexpr int defencePickerLimit = 10;
constexpr int otherPickerLimit = 1;
constexpr int maximumWindow = 3;
// 0001-01-01T00:00:00Z, the date used when a file has none.
constexpr double distantPastSeconds = -62135769600.0;

QString pathExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1);
}

struct FileFacts {
    quint64 size = 0;
    double modificationSeconds = distantPastSeconds;
};

// Unreadable attributes are no error: size 0 and the distant past stand in.
FileFacts fileFacts(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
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

struct DocumentImportService::Batch {
    std::vector<QString> paths;
    AppMode mode = AppMode::pre;
    std::optional<InterviewDocumentRole> role;

    std::mutex mutex;
    size_t next = 0;
    bool failed = false;
    std::exception_ptr error;
    std::vector<std::optional<UploadedDocument>> results;
};

DocumentImportService::DocumentImportService(const AppPaths& paths, Dependencies dependencies)
    : m_picker(std::move(dependencies.picker))
    , m_readers(dependencies.readers ? std::move(dependencies.readers) : std::make_shared<LocalDocumentTextReaders>())
    , m_activeProcessorCount(dependencies.activeProcessorCount.value_or(QThread::idealThreadCount()))
    , m_extractionCache(paths)
    , m_interviewDigestCache(paths)
{
    // Room for two batches at once (a résumé and a motivation letter).
    m_workers.setMaxThreadCount(2 * maximumWindow);
}

DocumentImportService::~DocumentImportService()
{
    m_workers.waitForDone();
}

const QSet<QString>& DocumentImportService::imageExtensions()
{
    static const QSet<QString> set{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp")};
    return set;
}

const QSet<QString>& DocumentImportService::interviewExtensions()
{
    static const QSet<QString> set = QSet<QString>{QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("txt"),
                                                   QStringLiteral("md")}
                                         .unite(imageExtensions());
    return set;
}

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
    const QStringList chosen = m_picker ? m_picker->chooseFiles(request) : QStringList();
    if (chosen.isEmpty())
        return {};
    const int effectiveLimit = limit.value_or(mode == AppMode::pre ? defencePickerLimit : otherPickerLimit);
    if (existingCount + chosen.size() > effectiveLimit)
        throw DocumentImportError::tooManyFiles(effectiveLimit);
    return std::vector<QString>(chosen.begin(), chosen.end());
}

QCoro::Task<std::vector<UploadedDocument>> DocumentImportService::pickDocuments(
    AppMode mode, int existingCount, std::optional<QString> message, std::optional<bool> allowsMultipleSelection,
    std::optional<int> limit, std::optional<InterviewDocumentRole> role)
{
    std::vector<QString> paths = pickDocumentURLs(mode, existingCount, std::move(message), allowsMultipleSelection, limit);
    if (paths.empty())
        co_return std::vector<UploadedDocument>();
    co_return co_await importDocuments(std::move(paths), mode, role);
}

QCoro::Task<std::vector<UploadedDocument>> DocumentImportService::importDocuments(std::vector<QString> paths,
                                                                                   AppMode mode,
                                                                                   std::optional<InterviewDocumentRole> role)
{
    const int window = concurrencyWindow();
    const QString modeText = rawValue(mode);
    debugLog(QStringLiteral("import"), QStringLiteral("batch start mode=") + modeText + QStringLiteral(" role=")
                                           + roleText(role) + QStringLiteral(" count=") + QString::number(paths.size())
                                           + QStringLiteral(" concurrency=") + QString::number(window));

    auto batch = std::make_shared<Batch>();
    batch->paths = std::move(paths);
    batch->mode = mode;
    batch->role = role;
    batch->results.resize(batch->paths.size());

    // Each worker takes the next unstarted file until none is left or one has
    // failed, so at most `window` files are read at once, in input order.
    const auto work = [this, batch] {
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard lock(batch->mutex);
                if (batch->failed || batch->next >= batch->paths.size())
                    return;
                index = batch->next++;
            }
            try {
                UploadedDocument document = readDocument(batch->paths[index], batch->mode, batch->role);
                std::lock_guard lock(batch->mutex);
                batch->results[index] = std::move(document);
            } catch (...) {
                std::lock_guard lock(batch->mutex);
                if (!batch->failed) {
                    batch->failed = true;
                    batch->error = std::current_exception();
                }
                return;
            }
        }
    };
    std::vector<QFuture<void>> workers;
    const size_t workerCount = std::min(size_t(window), batch->paths.size());
    for (size_t i = 0; i < workerCount; ++i)
        workers.push_back(QtConcurrent::run(&m_workers, work));
    // Nothing of the service is touched after this point: it may be gone.
    for (QFuture<void>& worker : workers)
        co_await worker;

    if (batch->error)
        std::rethrow_exception(batch->error);
    std::vector<UploadedDocument> documents;
    documents.reserve(batch->results.size());
    for (auto& result : batch->results)
        documents.push_back(std::move(*result));
    debugLog(QStringLiteral("import"), QStringLiteral("batch completed mode=") + modeText + QStringLiteral(" role=")
                                           + roleText(role) + QStringLiteral(" imported=")
                                           + QString::number(documents.size()));
    co_return documents;
}

QString DocumentImportService::extractText(const QString& path, const QString& extension) const
{
    if (extension == QLatin1String("pdf"))
        return m_readers->readPDF(path);
    if (extension == QLatin1String("docx"))
        return m_readers->readDOCX(path);
    if (extension == QLatin1String("ipynb"))
        return m_readers->readNotebook(path);
    if (imageExtensions().contains(extension))
        return m_readers->readImageText(path);
    return m_readers->readPlainText(path);
}

UploadedDocument DocumentImportService::readDocument(const QString& path, AppMode mode,
                                                     std::optional<InterviewDocumentRole> role) const
{
    const QString fileName = QFileInfo(path).fileName();
    const QString extension = pathExtension(fileName).toLower();
    const FileFacts facts = fileFacts(path);
    if (mode == AppMode::interview && !interviewExtensions().contains(extension))
        throw DocumentImportError::unsupportedFile(fileName);
    const QString modeText = rawValue(mode);
    debugLog(QStringLiteral("import"), QStringLiteral("read start mode=") + modeText + QStringLiteral(" file=") + fileName
                                           + QStringLiteral(" ext=") + extension);

    if (auto cached = m_extractionCache.cachedText(path, fileName, extension, facts.size, facts.modificationSeconds)) {
        debugLog(QStringLiteral("import"),
                 QStringLiteral("cache hit file=") + fileName + QStringLiteral(" chars=") + characters(*cached));
        const QString fingerprint = PreparationFingerprint::documentFingerprint(fileName, extension, path, facts.size,
                                                                                facts.modificationSeconds, *cached);
        auto digest = localStructuredDigest(*cached, fingerprint, role);
        return UploadedDocument::make(fileName, extension, path, *cached, std::move(digest), fingerprint);
    }

    const QString text = DocumentText::normalizeText(extractText(path, extension));
    if (text.isEmpty())
        throw DocumentImportError::emptyExtraction(fileName);
    const QString fingerprint = PreparationFingerprint::documentFingerprint(fileName, extension, path, facts.size,
                                                                            facts.modificationSeconds, text);
    m_extractionCache.save(path, fileName, extension, facts.size, facts.modificationSeconds, text);
    auto digest = localStructuredDigest(text, fingerprint, role);
    debugLog(QStringLiteral("import"), QStringLiteral("read completed mode=") + modeText + QStringLiteral(" file=")
                                           + fileName + QStringLiteral(" chars=") + characters(text)
                                           + QStringLiteral(" structured=")
                                           + (digest ? QStringLiteral("true") : QStringLiteral("false")));
    return UploadedDocument::make(fileName, extension, path, text, std::move(digest), fingerprint);
}

std::optional<QString> DocumentImportService::localStructuredDigest(const QString& text, const QString& fingerprint,
                                                                    std::optional<InterviewDocumentRole> role) const
{
    if (!role)
        return std::nullopt;
    if (auto cached = m_interviewDigestCache.digest(fingerprint, *role))
        return cached;
    QString digest = m_interviewAnalyzer.structuredDigest(text, *role);
    m_interviewDigestCache.save(digest, fingerprint, *role);
    return digest;
}
