#pragma once

#include "models/PermissionAudit.h"
#include "models/TranslationLanguage.h"

#include <qcoro/qcorotask.h>

// Whether a language pair translates on this machine: installed, needs
// download or unsupported (never checking). Runs off the main thread, never
// fails, resumes on the main thread.
class TranslationAvailabilityChecker {
public:
    virtual ~TranslationAvailabilityChecker() = default;
    virtual QCoro::Task<LocalTranslationAvailabilityStatus> currentStatus(SupportedTranslationLanguage source,
                                                                          SupportedTranslationLanguage target) = 0;
};
