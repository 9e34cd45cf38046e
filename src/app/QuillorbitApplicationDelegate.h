#pragma once

#include "core/AppPaths.h"

#include <QList>
#include <QObject>
#include <QWindow>

#include <functional>

class Scheduler;

// Fronts a window once launching has finished and lets the application quit
// when its last window closes. Main thread only.
class QuillorbitApplicationDelegate : public QObject {
    Q_OBJECT

public:
    using WindowList = std::function<QList<QWindow*>()>;

    // Writes the start-up trace line of its creation.
    QuillorbitApplicationDelegate(AppPaths paths, Scheduler& scheduler, WindowList windows, QObject* parent = nullptr);

    // Writes its trace line, then on a later turn activates the application
    // and fronts the window chooseWindow() picks.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    // The first visible window, else the first one, else none.
    static QWindow* chooseWindow(const QList<QWindow*>& windows);

private:
    AppPaths m_paths;
    Scheduler& m_scheduler;
    WindowList m_windows;
};
