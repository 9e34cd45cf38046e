#pragma once

#include "documents/SessionPreparationService.h"

#include <qcoro/qcorotask.h>

// Role of the session-preparation service, which turns selected materials
// into a stored prepared session. Created on first use over the view model's
// prepared-session store; only the preparation task uses it. Resumes on the
// main thread. Failures of the answer service or the store pass through; a
// cancelled token stores nothing and ends with TransportError(cancelled).
class SessionPreparation {
public:
    virtual ~SessionPreparation() = default;
    virtual QCoro::Task<SessionPreparationResult> prepare(SessionPreparationInput input, CancelToken cancel) = 0;
};
