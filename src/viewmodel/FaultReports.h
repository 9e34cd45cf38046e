#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The fault-report service as the view model starts it: once per process,
// looking at how the previous run ended and sending what is queued.
class FaultReports {
public:
    virtual ~FaultReports() = default;
    virtual QCoro::Task<> bootstrap(QString currentMode) = 0;
};
