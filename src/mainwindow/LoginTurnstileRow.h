#pragma once

#include "viewmodel/ViewModelTypes.h"

#include <QColor>
#include <QString>

// What the sign-in form's security-check row and its dialog show, decided
// from the backend's state and the check's policy and client state.
struct LoginTurnstileInputs {
    BackendConnectionState backend = BackendConnectionState::idle;
    bool enabled = false;
    bool trusted = false;
    LoginTurnstileClientState client;
    bool hasWidgetURL = false;
    // The view model's sentence for the check's state.
    QString viewModelStatusText;
};

struct LoginTurnstileRow {
    QString statusText;
    QString actionTitle;
    bool actionEnabled = false;
    QColor statusColor;
    QColor statusBackground;
    QString dialogStatusText;
};

LoginTurnstileRow loginTurnstileRow(const LoginTurnstileInputs& inputs);
