#pragma once

// What the bare window of the start-up benchmark reports on stdout:
// "first-frame" once its window has drawn and "scene-graph <software|opengl>"
// (what drew it, whatever was asked for); along the way, "step <name> <ns>"
// marks each step of the start on the monotonic clock. It then idles until
// the benchmark, which times and measures every process alike from outside,
// ends it.
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <ctime>

namespace StartReport {

inline void step(const char* name)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("step %s %lld\n", name, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}

// What drew the window: the process's own choice or Qt's fallback may differ
// from what the environment asked for.
inline void reportSceneGraph(const QQuickWindow* window)
{
    const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
    std::printf("scene-graph %s\n", api == QSGRendererInterface::Software  ? "software"
                                    : api == QSGRendererInterface::OpenGL ? "opengl"
                                                                          : "other");
    std::fflush(stdout);
}

inline void reportFrom(QQuickWindow* window)
{
    if (!window) {
        std::printf("no window\n");
        std::fflush(stdout);
        QCoreApplication::exit(1);
        return;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
        static bool reported = false;
        if (reported)
            return;
        reported = true;
        step("first-frame");
        std::printf("first-frame\n");
        std::fflush(stdout);
        reportSceneGraph(window);
    });
}

} // namespace StartReport
