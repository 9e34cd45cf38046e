/*
 * Lets code that knows just the FaultReports interface drive a FaultReportService, which the
 * adapter owns and forwards to.
 */
#pragma once

#include "viewmodel/FaultReports.h"

#include <memory>

class FaultReportService;

// The diagnostics' fault-report service behind the view model's role.
class FaultReportServiceAdapter final : public FaultReports {
public:
    explicit FaultReportServiceAdapter(std::unique_ptr<FaultReportService> service);
    ~FaultReportServiceAdapter() override;
    QCoro::Task<> bootstrap(QString currentMode) override;
    QCoro::Task<> captureHandledFailure(QString category, QString title, QString summary, FaultReportSeverity severity,
                                        std::optional<QString> currentMode, QMap<QString, QString> metadata) override;
    QCoro::Task<> flushPendingReports() override;
    // The reference is good for as long as the adapter lives; the service given to the constructor
    // must not be null.
    FaultReportService& service() { return *m_service; }

private:
    std::unique_ptr<FaultReportService> m_service;
};
