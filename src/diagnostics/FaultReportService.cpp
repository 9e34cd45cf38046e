/*
 * Records the start and end of each run on disk, reports a previous run that left no end mark, and
 * keeps a file of fault reports that it posts to the backend. bootstrap() and
 * captureHandledFailure() both queue through enqueueReport() and then call flushPendingReports(),
 * which runs flushOnce() and, per report, upload(). The service may be destroyed while a coroutine
 * is suspended, so the coroutines check a QPointer after an await before they touch members again.
 * Queue changes read the file, merge and write it back without an await in between.
 */
#include "FaultReportService.h"

#include "FaultReportRules.h"
#include "LogRedaction.h"
#include "RuntimeDebugLogger.h"
#include "core/AtomicFile.h"
#include "core/HttpTransport.h"
#include "core/Scheduler.h"
#include "models/Authentication.h"
#include "storage/AuthSessionStore.h"
#include "storage/JsonListFile.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <mutex>

using namespace std::chrono_literals;

namespace {

const QString queueFileName = QStringLiteral("fault-report-queue.json");
const QString runStateFileName = QStringLiteral("fault-report-run-state.json");
const QString logCategory = QStringLiteral("fault-report");

constexpr HttpTimeouts uploadTimeouts{10s, 15s};

// The run state each file last received from this process, so the end-of-run
// marks never rewrite the state of an instance that was started after us.
std::mutex runRegistryMutex;
// Callers must hold runRegistryMutex while they use the returned reference; the lock is not taken
// here.
QHash<QString, QString>& runRegistry()
{
    static QHash<QString, QString> registry;
    return registry;
}

// A later start for the same path replaces the earlier one, so the newest counts as this process's
// run.
void registerCurrentRun(const QString& path, const QString& startedAt)
{
    std::lock_guard lock(runRegistryMutex);
    runRegistry().insert(path, startedAt);
}

// The start time serves as the run's identity. The answer is no when this process has registered
// nothing for the path, or when another instance has since written its own start time there.
bool describesCurrentRun(const QString& path, const RunState& state)
{
    std::lock_guard lock(runRegistryMutex);
    const auto it = runRegistry().constFind(path);
    return it != runRegistry().constEnd() && *it == state.startedAt;
}

void ensureDirectoryOf(const QString& file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
}

// A missing, empty or undecodable file all give none, so bootstrap() reports no abnormal exit for
// it and a mark starts a fresh state.
std::optional<RunState> loadRunState(const QString& path)
{
    try {
        const std::optional<QByteArray> bytes = AtomicFile::read(path);
        if (!bytes || bytes->isEmpty())
            return std::nullopt;
        return Json::decode<RunState>(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A failed write is dropped, and callers get no sign that the state did not reach the disk.
void saveRunState(const RunState& state, const QString& path)
{
    try {
        AtomicFile::write(path, Json::encode(state));
    } catch (const std::exception&) {
    }
}

// Reads the system clock directly, since the marks can run without a service and so without its
// scheduler.
QString currentTimeText()
{
    return FaultReportTime::timestampString(QDateTime::currentDateTimeUtc());
}

// Reads the run state for a mark: none when it belongs to another run (leave
// it alone), a fresh state when there is no file.
std::optional<RunState> runStateForMark(const QString& path, const std::optional<QString>& currentMode,
                                        const std::optional<QString>& appVersion)
{
    ensureDirectoryOf(path);
    if (std::optional<RunState> state = loadRunState(path)) {
        if (!describesCurrentRun(path, *state))
            return std::nullopt;
        return state;
    }
    RunState fresh;
    fresh.startedAt = currentTimeText();
    fresh.appVersion = appVersion;
    fresh.currentMode = currentMode;
    // Registering the new start time lets a second mark from this process recognise the state as
    // its own; otherwise it would be left alone as another run's.
    registerCurrentRun(path, fresh.startedAt);
    return fresh;
}

// Writes a mark, with this run's mode and version, into the run state under
// `paths`; a state that belongs to another run is left alone.
void markCurrentRun(const AppPaths& paths, const std::optional<QString>& currentMode,
                    const std::optional<QString>& appVersion, const std::function<void(RunState&)>& mark)
{
    const QString path = paths.dataFile(runStateFileName);
    std::optional<RunState> state = runStateForMark(path, currentMode, appVersion);
    if (!state)
        return;
    // Both values are overwritten even when the caller passes none, so the file shows what was
    // known at the mark and not at the start.
    state->currentMode = currentMode;
    state->appVersion = appVersion;
    mark(*state);
    saveRunState(*state, path);
}

// The base URL with "/v1/client/fault-reports" after its own path; none when unusable.
std::optional<QUrl> intakeUrl(const QString& baseURL)
{
    const QString text = baseURL.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    // A relative text can be a valid QUrl, so scheme and host are checked separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    // A base path of "/api//" becomes "/api" and then "/api/v1/client/fault-reports"; without the
    // loop the slashes would double up.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/client/fault-reports"));
    return url;
}

} // namespace

// Both file paths are built from m_paths, because the parameter `paths` has been moved from;
// m_paths must therefore be declared before them. A null logger selects the shared one.
FaultReportService::FaultReportService(FaultReportClientConfiguration configuration,
                                       const AuthSessionStore& sessionStore, QNetworkAccessManager& network,
                                       Scheduler& scheduler, AppPaths paths, RuntimeDebugLogger* logger,
                                       QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_sessionStore(sessionStore)
    , m_scheduler(scheduler)
    , m_transport(std::make_unique<HttpTransport>(scheduler, uploadTimeouts, &network))
    , m_paths(std::move(paths))
    , m_logger(logger ? *logger : RuntimeDebugLogger::shared())
    , m_queueFilePath(m_paths.dataFile(queueFileName))
    , m_runStateFilePath(m_paths.dataFile(runStateFileName))
{
}

FaultReportService::~FaultReportService()
{
    // An upload still running is aborted now, not left to a manager that may go next.
    m_uploadCancel.cancel();
}

// ---- run state ----

void FaultReportService::markGracefulTerminationForCurrentRun(std::optional<QString> currentMode,
                                                              std::optional<QString> appVersion,
                                                              const AppPaths& paths)
{
    // A clean exit replaces an expected termination noted earlier, so the two marks do not stand
    // side by side after this call.
    markCurrentRun(paths, currentMode, appVersion, [](RunState& state) {
        state.cleanExitAt = currentTimeText();
        state.expectedTerminationReason.reset();
        state.expectedTerminationAt.reset();
    });
}

void FaultReportService::markExpectedTerminationForCurrentRun(ExpectedTerminationReason reason,
                                                              std::optional<QString> currentMode,
                                                              std::optional<QString> appVersion,
                                                              const AppPaths& paths)
{
    // cleanExitAt is left as it is. The next start then finds no clean exit, and it is the reason
    // stored here that holds back the abnormal-exit report.
    markCurrentRun(paths, currentMode, appVersion, [reason](RunState& state) {
        state.expectedTerminationReason = enumRawValue(reason);
        state.expectedTerminationAt = currentTimeText();
    });
}

void FaultReportService::markGracefulTermination(std::optional<QString> currentMode)
{
    markGracefulTerminationForCurrentRun(std::move(currentMode), m_configuration.appVersion, m_paths);
}

QCoro::Task<> FaultReportService::bootstrap(std::optional<QString> currentMode)
{
    if (m_hasBootstrapped)
        co_return;
    // Set before the first await, so a second call made while this one is suspended returns at
    // once.
    m_hasBootstrapped = true;
    try {
        ensureParentDirectory();
        // Must be read before this run's state is saved, since both use the same file.
        const std::optional<RunState> previous = loadRunState(m_runStateFilePath);

        // This run's state goes to disk before anything awaits, so a mark made
        // meanwhile (a quit during the upload) is never overwritten by it.
        RunState current;
        current.startedAt = nowText();
        current.appVersion = m_configuration.appVersion;
        current.currentMode = currentMode;
        saveRunState(current, m_runStateFilePath);
        // The registered text has to equal the one just written, or this run's later marks would
        // take the file for another run's.
        registerCurrentRun(m_runStateFilePath, current.startedAt);

        QPointer<FaultReportService> self(this);
        // No report is made on a first run without a file, after a clean exit, or after a restart
        // announced for a permission.
        if (previous && !previous->cleanExitAt && !previous->shouldSuppressAbnormalExitReport()) {
            QMap<QString, QString> metadata{
                {QStringLiteral("previous_started_at"), previous->startedAt},
                {QStringLiteral("previous_app_version"), previous->appVersion.value_or(QStringLiteral("unknown"))},
                {QStringLiteral("previous_mode"), previous->currentMode.value_or(QStringLiteral("unknown"))},
            };
            co_await enqueueReport(FaultReportEventType::abnormalExit, FaultReportSeverity::critical,
                                   QStringLiteral("app-lifecycle"), QStringLiteral("应用上次运行异常退出"),
                                   QStringLiteral("Quillorbit 上一次运行没有记录到正常退出，已在本次启动后补传异常退出报告。"),
                                   currentMode, metadata);
            if (!self)
                co_return;
        }
        // Runs even when nothing was queued above, so reports left over from earlier runs get
        // another try.
        co_await flushPendingReports();
    } catch (const std::exception& error) {
        qWarning("fault-report bootstrap: %s", error.what());
    }
}

// ---- queue ----

QCoro::Task<> FaultReportService::captureHandledFailure(QString category, QString title, QString summary,
                                                        FaultReportSeverity severity,
                                                        std::optional<QString> currentMode,
                                                        QMap<QString, QString> metadata)
{
    try {
        QPointer<FaultReportService> self(this);
        co_await enqueueReport(FaultReportEventType::handledFailure, severity, category, title, summary, currentMode,
                               metadata);
        if (!self)
            co_return;
        // Also reached when the failure was suppressed as a repeat, which gives older queued
        // reports a chance to go out.
        co_await flushPendingReports();
    } catch (const std::exception& error) {
        qWarning("fault-report capture: %s", error.what());
    }
}

QCoro::Task<> FaultReportService::enqueueReport(FaultReportEventType eventType, FaultReportSeverity severity,
                                                QString category, QString title, QString summary,
                                                std::optional<QString> currentMode, QMap<QString, QString> metadata)
{
    ensureParentDirectory();
    // Taken from the texts as passed, before redaction and cutting, so two long summaries that
    // differ only past the cut remain different failures.
    const QString fingerprint = FaultReportRules::fingerprint(category, title, summary, eventType, severity);
    // The monotonic clock keeps the window unaffected by changes to the system time. A suppressed
    // repeat does not renew the entry: a failure that recurs every minute is queued at minute 0,
    // suppressed at 1 to 4 and queued again at 5.
    const auto now = m_scheduler.monotonicNow();
    const auto last = m_lastQueuedAtByFingerprint.constFind(fingerprint);
    if (last != m_lastQueuedAtByFingerprint.constEnd()
        && (now - *last).count() < FaultReportRules::duplicateSuppressionWindowMs)
        co_return;
    // Remembered before the excerpt is awaited: a repeat arriving meanwhile is suppressed.
    m_lastQueuedAtByFingerprint.insert(fingerprint, now);

    QPointer<FaultReportService> self(this);
    const std::optional<QString> excerpt = co_await m_logger.remoteUploadExcerpt();
    if (!self)
        co_return;

    // Redacted before the cuts, so a replaced secret never pushes a text past its bound.
    FaultReportPayload texts;
    texts.title = title;
    texts.summary = summary;
    texts.metadata = metadata;
    texts.recentLogExcerpt = excerpt;
    texts = FaultReportRules::redacted(std::move(texts));

    QueuedFaultReport report;
    FaultReportPayload& p = report.payload;
    // This id is what flushOnce() matches on when it merges upload results into the file.
    p.reportID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    p.eventType = enumRawValue(eventType);
    p.severity = enumRawValue(severity);
    p.category = category.trimmed();
    // The limits count grapheme clusters, not bytes or UTF-16 units, so a combined character is
    // not split and the encoded text can be longer than the number suggests.
    p.title = FaultReportRules::clamped(texts.title, 160);
    p.summary = FaultReportRules::clamped(texts.summary, 600);
    p.fingerprint = fingerprint;
    p.occurredAt = nowText();
    p.installID = m_configuration.installID;
    p.platform = m_configuration.platform;
    // Blank optional values become absent here and are not stored as empty strings.
    p.deviceName = FaultReportRules::optionalClamped(m_configuration.deviceName, 120);
    p.appVersion = FaultReportRules::optionalClamped(m_configuration.appVersion, 30);
    p.appBuild = FaultReportRules::optionalClamped(m_configuration.appBuild, 30);
    p.currentMode = FaultReportRules::optionalClamped(currentMode, 30);
    p.metadata = FaultReportRules::normalizedMetadata(texts.metadata);
    p.recentLogExcerpt = FaultReportRules::optionalClamped(texts.recentLogExcerpt, 12000);
    report.queuedAt = nowText();
    report.attemptCount = 0;

    // No await separates this read from the save below, so another coroutine on this thread cannot
    // change the queue in between and lose its report.
    std::vector<QueuedFaultReport> queue = loadQueueForWrite();
    queue.push_back(std::move(report));
    // The oldest reports stand at the front and go first: with 51 entries, the first is erased.
    if (qsizetype(queue.size()) > FaultReportRules::maxQueuedReports)
        queue.erase(queue.begin(), queue.end() - FaultReportRules::maxQueuedReports);
    saveQueue(queue);
}

QCoro::Task<> FaultReportService::flushPendingReports()
{
    QPointer<FaultReportService> self(this);
    if (m_flushRunning) {
        // The running flush goes round once more and picks up what was queued meanwhile.
        m_flushAgain = true;
        // The caller waits for the running flush, so its own await also ends only after the extra
        // round.
        co_await qCoro(this, &FaultReportService::flushFinished);
        co_return;
    }
    m_flushRunning = true;
    do {
        // Cleared before the pass, not after it, so that a request arriving during the uploads
        // still causes another round.
        m_flushAgain = false;
        try {
            // An exception ends only this pass. If it left the loop, m_flushRunning would stay set
            // and later callers would wait for a signal that does not come.
            co_await flushOnce();
        } catch (const std::exception& error) {
            qWarning("fault-report flush: %s", error.what());
        }
        if (!self)
            co_return;
    } while (m_flushAgain);
    // Cleared before the signal, because a waiter resumed by it may start a flush at once and must
    // not find one marked as running.
    m_flushRunning = false;
    emit flushFinished();
}

QCoro::Task<> FaultReportService::flushOnce()
{
    ensureParentDirectory();
    // This copy only decides what to upload; it is not written back, since the file may move on
    // during the awaits.
    const std::vector<QueuedFaultReport> queue = loadQueue();
    if (queue.empty())
        co_return;

    QPointer<FaultReportService> self(this);
    QSet<QString> sent;
    QHash<QString, QueuedFaultReport> failed;
    for (const QueuedFaultReport& report : queue) {
        // A skipped report enters neither collection and so stays in the file unchanged. The rule
        // also covers the extra round of a flush: a report that failed moments ago is not sent
        // again straight away.
        if (FaultReportRules::shouldBackoff(report, m_scheduler.wallNow()))
            continue;
        const bool accepted = co_await upload(report);
        if (!self)
            co_return;
        if (accepted) {
            sent.insert(report.reportID());
        } else {
            // A failed report stays queued however often it was tried; it leaves once accepted, or
            // when newer reports push it out under the cap.
            QueuedFaultReport retry = report;
            retry.attemptCount += 1;
            retry.lastAttemptAt = nowText();
            failed.insert(retry.reportID(), retry);
        }
    }

    // The queue may have changed while uploads were awaited: merge into what
    // the file holds now, so reports queued meanwhile stay and the cap an
    // enqueue applied holds.
    std::vector<QueuedFaultReport> remaining;
    // Say A and B were read at the start, A was accepted, B failed and C was queued meanwhile. The
    // file then holds A, B and C, and what remains is B with its new attempt count, followed by C.
    for (QueuedFaultReport& report : loadQueueForWrite()) {
        if (sent.contains(report.reportID()))
            continue;
        const auto update = failed.constFind(report.reportID());
        remaining.push_back(update != failed.constEnd() ? *update : std::move(report));
    }
    saveQueue(remaining);
}

// ---- upload ----

std::optional<QString> FaultReportService::accessToken() const
{
    // Without a usable session the report is still sent, just without an Authorization header.
    try {
        if (const std::optional<AuthSession> session = m_sessionStore.load())
            return session->accessToken;
    } catch (const std::exception&) {
        // An unreadable stored session counts as none.
    }
    return std::nullopt;
}

// The message is taken by value, so the coroutine owns it while it is suspended.
QCoro::Task<> FaultReportService::logLine(QString message)
{
    co_await m_logger.log(logCategory, message);
}

// True means the backend answered with success. Every false counts as a failed attempt in
// flushOnce(), which keeps the report and starts its waiting time, even where nothing was sent
// because the base URL is unusable.
QCoro::Task<bool> FaultReportService::upload(QueuedFaultReport report)
{
    const std::optional<QUrl> url = intakeUrl(m_configuration.baseURL);
    if (!url)
        co_return false;

    HttpRequest request;
    request.url = *url;
    request.method = "POST";
    request.setHeader("Accept", "application/json");
    request.setHeader("Content-Type", "application/json");
    // A token that would break the header block is refused by the transport before anything is sent.
    if (const std::optional<QString> token = accessToken())
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
    // Again here: a report queued by an earlier version may hold a secret.
    request.body = Json::encode(FaultReportRules::redacted(report.payload));

    QPointer<FaultReportService> self(this);
    std::optional<HttpResponse> response;
    QString failure;
    try {
        // The destructor cancels through the same m_uploadCancel, so this await can end because
        // the service is going away.
        response = co_await m_transport->send(std::move(request), m_uploadCancel);
    } catch (const TransportError& error) {
        failure = error.kind() == TransportError::Kind::timedOut ? QStringLiteral("The request timed out.")
                                                                 : error.message();
    }
    // Comes before the logging below, which would use the logger member of a destroyed service.
    if (!self)
        co_return false;
    if (!response) {
        co_await logLine(QStringLiteral("upload failed reportID=") + report.reportID() + QStringLiteral(" error=")
                         + LogRedaction::flattenedDetail(failure));
        co_return false;
    }
    // Keeps a reply that is not HTTP away from the status read further down; it counts as a
    // failure and leaves no log line.
    if (!response->isHttp())
        co_return false;
    if (response->isSuccess()) {
        co_await logLine(QStringLiteral("upload succeeded reportID=") + report.reportID()
                         + QStringLiteral(" fingerprint=") + report.payload.fingerprint);
        co_return true;
    }
    const std::optional<QString> detail = FaultReportRules::errorDetail(response->body);
    // Built before the await: GCC 12 mishandles temporaries of a conditional inside co_await.
    const QString shownDetail = detail ? LogRedaction::flattenedDetail(*detail) : QStringLiteral("unknown");
    co_await logLine(QStringLiteral("upload failed status=") + QString::number(*response->status)
                     + QStringLiteral(" reportID=") + report.reportID() + QStringLiteral(" detail=") + shownDetail);
    co_return false;
}

// ---- files ----

void FaultReportService::ensureParentDirectory() const
{
    QDir().mkpath(m_paths.applicationDataDirectory());
}

std::vector<QueuedFaultReport> FaultReportService::loadQueue() const
{
    // For reading only. Code that writes the queue back goes through loadQueueForWrite(), which
    // first puts an undecodable file aside.
    return JsonListFile<QueuedFaultReport>(m_queueFilePath).readTolerant();
}

// QFileInfo reports size 0 for a missing file too, so the first report of an installation takes
// the early return.
std::vector<QueuedFaultReport> FaultReportService::loadQueueForWrite() const
{
    // An empty file holds nothing worth keeping aside.
    if (QFileInfo(m_queueFilePath).size() == 0)
        return {};
    try {
        // A queue that no longer decodes is kept as "<name>.unreadable" rather
        // than silently replaced by the write that follows.
        return JsonListFile<QueuedFaultReport>(m_queueFilePath).readForWrite();
    } catch (const std::exception&) {
        // When reading fails, the caller continues with an empty queue, and the new report can
        // still be saved.
        return {};
    }
}

// A failed write is swallowed, so queueing and flushing carry on without learning of it.
void FaultReportService::saveQueue(const std::vector<QueuedFaultReport>& queue) const
{
    try {
        AtomicFile::write(m_queueFilePath, Json::encode(queue));
    } catch (const std::exception&) {
    }
}

QString FaultReportService::nowText() const
{
    // Uses the same wall clock that flushOnce() passes to the retry rule, so a stored attempt time
    // and the later "now" are comparable.
    return FaultReportTime::timestampString(m_scheduler.wallNow());
}
