#pragma once

#include "TranslationEngine.h"
#include "models/PermissionAudit.h"

#include <QCoroTask>

// Asks the translation engine about one source/target pair and answers in the
// system's own availability terms. Never fails. Answers `checking` for a pair
// that reads as unsupported while the engine cannot yet tell it from one that
// needs a download: the engine announces when it can.
class LocalTranslationAvailabilityChecker {
public:
    explicit LocalTranslationAvailabilityChecker(const TranslationEngine& engine)
        : m_engine(&engine)
    {
    }

    static LocalTranslationAvailabilityStatus statusFor(TranslationPairStatus status);

    // Runs the query off the main thread; the engine must outlive the task.
    // Arguments are the languages' `localeLanguage()`.
    QCoro::Task<LocalTranslationAvailabilityStatus> currentStatus(QString source, QString target) const;

private:
    const TranslationEngine* m_engine;
};
