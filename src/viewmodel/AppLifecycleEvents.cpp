#include "viewmodel/AppLifecycleEvents.h"

#include <QCoreApplication>
#include <QMetaMethod>

void AppLifecycleEvents::attachToApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Direct: the run-state file must be written before the process exits.
    connect(app, &QCoreApplication::aboutToQuit, this, &AppLifecycleEvents::willTerminate, Qt::DirectConnection);
    // Activation is a GUI notion; look it up by name so the view model needs no GUI library.
    if (app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
        connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                SLOT(onApplicationStateChanged(Qt::ApplicationState)));
}

void AppLifecycleEvents::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        Q_EMIT didBecomeActive();
}
