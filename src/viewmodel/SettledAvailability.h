#pragma once

#include "models/PermissionAudit.h"

// The engine's answer for a pair as the user is told it. Until the machine's
// language catalog has answered, a pair this machine cannot translate is not
// settled: the catalog replaces a language it does not offer (the built-in
// default target among them), so the pair is still being checked, never
// missing, and brings up no sheet.
inline LocalTranslationAvailabilityStatus settledAvailability(LocalTranslationAvailabilityStatus status,
                                                              bool machineLanguagesKnown)
{
    if (!machineLanguagesKnown && status == LocalTranslationAvailabilityStatus::unsupported)
        return LocalTranslationAvailabilityStatus::checking;
    return status;
}
