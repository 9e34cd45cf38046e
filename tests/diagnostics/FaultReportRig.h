#pragma once

#include "diagnostics/FaultReportService.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "storage/AuthSessionStore.h"
#include "core/AtomicFile.h"

#include "RecordingAccessManager.h"
#include "TestPatience.h"
#include "VirtualScheduler.h"

#include <QFile>
#include <QTest>

#include <QCoroTask>

#include <memory>

// One fault-report service over its own folders, a virtual clock and a logger
// of its own, with helpers to read what it left on disk.
struct FaultReportRig {
    explicit FaultReportRig(const QString& root, const QString& baseURL = {},
                            std::optional<QString> deviceName = QStringLiteral("desk"))
        : paths(AppPaths::underRoot(root))
        , sessions(paths)
        , logger(paths.logFile(QStringLiteral("runtime-debug.log")))
    {
        configuration = {baseURL, QStringLiteral("install-1"), QStringLiteral("linux"), deviceName,
                         QStringLiteral("1.0.0"), QStringLiteral("7")};
        service = std::make_unique<FaultReportService>(configuration, sessions, network, scheduler, paths, &logger);
    }

    std::vector<QueuedFaultReport> queue() const
    {
        QFile file(service->queueFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return Json::decode<std::vector<QueuedFaultReport>>(file.readAll());
    }
    void writeQueue(const std::vector<QueuedFaultReport>& reports) const
    {
        AtomicFile::write(service->queueFilePath(), Json::encode(reports));
    }
    bool queueFileExists() const { return QFile::exists(service->queueFilePath()); }

    std::optional<QByteArray> runStateBytes() const { return AtomicFile::read(service->runStateFilePath()); }
    RunState runState() const { return Json::decode<RunState>(runStateBytes().value_or("{}")); }
    void writeRunState(const QByteArray& bytes) const { AtomicFile::write(service->runStateFilePath(), bytes); }

    QString logText()
    {
        logger.drain(std::chrono::milliseconds(kTestPatienceMs));
        QFile file(logger.filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString nowText() const { return FaultReportTime::timestampString(scheduler.wallNow()); }

    // Runs a task to its end without moving the virtual clock.
    static void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // Starts a task and reports its end through `done`.
    void start(QCoro::Task<> task, bool& done)
    {
        done = false;
        QCoro::connect(std::move(task), &context, [&done] { done = true; });
    }

    QCoro::Task<> capture(const QString& title, const QString& category = QStringLiteral("auth-login"))
    {
        return service->captureHandledFailure(category, title, QStringLiteral("summary"), FaultReportSeverity::error,
                                              QStringLiteral("interview"), {});
    }

    static QueuedFaultReport report(const QString& id, const QString& title = QStringLiteral("登录失败"))
    {
        QueuedFaultReport r;
        r.payload.reportID = id;
        r.payload.eventType = QStringLiteral("handled_failure");
        r.payload.severity = QStringLiteral("error");
        r.payload.category = QStringLiteral("auth-login");
        r.payload.title = title;
        r.payload.summary = QStringLiteral("network down");
        r.payload.fingerprint = QString(64, QLatin1Char('a'));
        r.payload.occurredAt = QStringLiteral("2026-01-01T08:00:00.000Z");
        r.payload.installID = QStringLiteral("install-1");
        r.payload.platform = QStringLiteral("linux");
        r.queuedAt = QStringLiteral("2026-01-01T08:00:00.000Z");
        return r;
    }

    AppPaths paths;
    VirtualScheduler scheduler;
    RecordingAccessManager network;
    AuthSessionStore sessions;
    RuntimeDebugLogger logger;
    FaultReportClientConfiguration configuration;
    QObject context;
    std::unique_ptr<FaultReportService> service;
};
