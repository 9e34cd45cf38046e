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
