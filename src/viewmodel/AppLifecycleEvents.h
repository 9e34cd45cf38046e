#pragma once

#include <QObject>

// The two application events the view model reacts to. The production
// source follows the running application; tests emit the signals directly.
class AppLifecycleEvents : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycleEvents(QObject* parent = nullptr) : QObject(parent) {}

    // Follows QCoreApplication::aboutToQuit and, under a GUI application, its
    // change to the active state. Does nothing without an application.
    void attachToApplication();

Q_SIGNALS:
    void willTerminate();
    void didBecomeActive();

private Q_SLOTS:
    void onApplicationStateChanged(Qt::ApplicationState state);
};
