#pragma once

#include "diagnostics/FaultReportRecords.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The fault-report service as the view model uses it: started once per
// process (looking at how the previous run ended and sending what is
// queued), then fed handled failures. None of its operations fails.
class FaultReports {
public:
    virtual ~FaultReports() = default;
    virtual QCoro::Task<> bootstrap(QString currentMode) = 0;
    // Queues one "handled_failure" report, then sends the queue.
    virtual QCoro::Task<> captureHandledFailure(QString category, QString title, QString summary,
                                                FaultReportSeverity severity, std::optional<QString> currentMode,
                                                QMap<QString, QString> metadata) = 0;
    // Sends what is queued (a signed-in session may have just appeared).
    virtual QCoro::Task<> flushPendingReports() = 0;
};
