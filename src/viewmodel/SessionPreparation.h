#pragma once

// Role of the session-preparation service, which turns selected materials
// into a stored prepared session. Created on first use over the view model's
// prepared-session store; only the preparation task uses it.
class SessionPreparation {
public:
    virtual ~SessionPreparation() = default;
};
