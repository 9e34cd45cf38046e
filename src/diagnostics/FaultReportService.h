#pragma once

#include "FaultReportRecords.h"
#include "core/AppPaths.h"
#include "core/Cancellation.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class AuthSessionStore;
class HttpTransport;
class QNetworkAccessManager;
class RuntimeDebugLogger;
class Scheduler;

// Collects fault reports in "fault-report-queue.json" until the backend has
// accepted them, and reports a previous run that ended without a clean exit
// ("fault-report-run-state.json"). One per process, created by the view model
// and used from the main thread only; its operations never fail towards the
// caller. Uploads go through HttpTransport on the given network manager and
// time out on the injected scheduler (10 s without progress, 15 s in all).
class FaultReportService : public QObject {
    Q_OBJECT
public:
    FaultReportService(FaultReportClientConfiguration configuration, const AuthSessionStore& sessionStore,
                       QNetworkAccessManager& network, Scheduler& scheduler, AppPaths paths = AppPaths::standard(),
                       RuntimeDebugLogger* logger = nullptr, QObject* parent = nullptr);
    ~FaultReportService() override;

    // Once per process: reads the previous run state, writes this run's, queues
    // one abnormal-exit report when the previous run did not end cleanly, then
    // flushes the queue. Later calls return at once.
    QCoro::Task<> bootstrap(std::optional<QString> currentMode);

    // Queues a handled failure (unless the same one was queued in the last
    // 300 s), then flushes.
    QCoro::Task<> captureHandledFailure(QString category, QString title, QString summary,
                                        FaultReportSeverity severity, std::optional<QString> currentMode,
                                        QMap<QString, QString> metadata = {});

    // Sends every queued report not under back-off, one at a time. Only one
    // flush runs at a time; a call during a flush makes it run once more and
    // finishes with it.
    QCoro::Task<> flushPendingReports();

    // The graceful mark with the configured application version.
    void markGracefulTermination(std::optional<QString> currentMode);

    // Synchronous marks near the end of a run, on disk when they return. They
    // change the run state only while it still describes this process's run
    // (or when there is none), never a newer instance's.
    static void markGracefulTerminationForCurrentRun(std::optional<QString> currentMode,
                                                     std::optional<QString> appVersion,
                                                     const AppPaths& paths = AppPaths::standard());
    static void markExpectedTerminationForCurrentRun(ExpectedTerminationReason reason,
                                                     std::optional<QString> currentMode,
                                                     std::optional<QString> appVersion,
                                                     const AppPaths& paths = AppPaths::standard());

    const QString& queueFilePath() const { return m_queueFilePath; }
    const QString& runStateFilePath() const { return m_runStateFilePath; }

signals:
    // A flush (with its re-runs) has finished.
    void flushFinished();

private:
    QCoro::Task<> enqueueReport(FaultReportEventType eventType, FaultReportSeverity severity, QString category,
                                QString title, QString summary, std::optional<QString> currentMode,
                                QMap<QString, QString> metadata);
    QCoro::Task<> flushOnce();
    QCoro::Task<bool> upload(QueuedFaultReport report);
    QCoro::Task<> logLine(QString message);
    std::optional<QString> accessToken() const;
    void ensureParentDirectory() const;
    std::vector<QueuedFaultReport> loadQueue() const;
    // The queue a write starts from; an undecodable file is moved aside first.
    std::vector<QueuedFaultReport> loadQueueForWrite() const;
    void saveQueue(const std::vector<QueuedFaultReport>& queue) const;
    QString nowText() const;

    FaultReportClientConfiguration m_configuration;
    const AuthSessionStore& m_sessionStore;
    Scheduler& m_scheduler;
    std::unique_ptr<HttpTransport> m_transport;
    // Cancelled when the service goes: its uploads stop with it.
    CancelToken m_uploadCancel;
    AppPaths m_paths;
    RuntimeDebugLogger& m_logger;
    QString m_queueFilePath;
    QString m_runStateFilePath;
    bool m_hasBootstrapped = false;
    bool m_flushRunning = false;
    bool m_flushAgain = false;
    // Fingerprint -> monotonic time it was last queued in this process.
    QHash<QString, std::chrono::milliseconds> m_lastQueuedAtByFingerprint;
};
