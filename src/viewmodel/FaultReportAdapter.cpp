/*
 * Forwards each fault-report operation to the owned diagnostics service and awaits it, so a
 * caller's task ends when the service's does. The parameters are taken by value and live in the
 * coroutine frame, which keeps them valid across suspensions. The adapter must outlive its running
 * tasks, since they reach the service through it.
 */
#include "viewmodel/FaultReportAdapter.h"

#include "diagnostics/FaultReportService.h"

FaultReportServiceAdapter::FaultReportServiceAdapter(std::unique_ptr<FaultReportService> service)
    : m_service(std::move(service))
{
}

FaultReportServiceAdapter::~FaultReportServiceAdapter() = default;

QCoro::Task<> FaultReportServiceAdapter::bootstrap(QString currentMode)
{
    co_await m_service->bootstrap(currentMode);
}

QCoro::Task<> FaultReportServiceAdapter::captureHandledFailure(QString category, QString title, QString summary,
                                                               FaultReportSeverity severity,
                                                               std::optional<QString> currentMode,
                                                               QMap<QString, QString> metadata)
{
    co_await m_service->captureHandledFailure(std::move(category), std::move(title), std::move(summary), severity,
                                              std::move(currentMode), std::move(metadata));
}

QCoro::Task<> FaultReportServiceAdapter::flushPendingReports()
{
    co_await m_service->flushPendingReports();
}
