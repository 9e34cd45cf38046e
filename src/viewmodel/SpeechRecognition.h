#pragma once

#include "models/PermissionAudit.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The speech recogniser as the view model uses it. The audit checks the three
// permissions and on-device recognition of a speech locale; it never fails
// and resumes on the main thread.
class SpeechRecognition {
public:
    virtual ~SpeechRecognition() = default;
    virtual QCoro::Task<PermissionAudit> currentPermissionAudit(QString localeIdentifier) = 0;
};
