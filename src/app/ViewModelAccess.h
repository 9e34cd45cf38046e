#pragma once

#include "app/QuillorbitApp.h"
#include "app/TurnstileWidgetEvent.h"
#include "viewmodel/AppViewModel.h"

#include <QJSEngine>
#include <QtQml/qqml.h>

// The one AppViewModel as the QML singleton `AppViewModel`: owned by the
// application (never by the engine), built on the first read.
struct AppViewModelForeign {
    Q_GADGET
    QML_FOREIGN(AppViewModel)
    QML_NAMED_ELEMENT(AppViewModel)
    QML_SINGLETON

public:
    static AppViewModel* create(QQmlEngine*, QJSEngine* engine)
    {
        QuillorbitApp* app = QuillorbitApp::instance();
        if (!app)
            return nullptr;
        AppViewModel* model = &app->viewModel();
        QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
        return model;
    }
};

// The records the views read through the view model's properties, as QML
// value types. Records without a default constructor (the alerts and update
// prompts) are read as gadgets without being registered: QML would refuse to
// build them, and only reads them.
struct AppPreferencesForeign {
    Q_GADGET
    QML_FOREIGN(AppPreferences)
    QML_ANONYMOUS
};
struct RemoteAuthPolicyForeign {
    Q_GADGET
    QML_FOREIGN(RemoteAuthPolicy)
    QML_ANONYMOUS
};
struct LoginTurnstileClientStateForeign {
    Q_GADGET
    QML_FOREIGN(LoginTurnstileClientState)
    QML_ANONYMOUS
};
struct TurnstileWidgetEventForeign {
    Q_GADGET
    QML_FOREIGN(TurnstileWidgetEvent)
    QML_ANONYMOUS
};
