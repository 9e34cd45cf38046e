#pragma once

// What each started process of the start-up benchmark reports on stdout:
// "first-frame" once its window has drawn and "scene-graph <software|opengl>"
// (what drew it, whatever was asked for), then, after two seconds of idling,
// "libraries <n>" (shared objects mapped), "anon <kB>", "file <kB>" and
// "rss <kB>" (resident memory, its anonymous and file-backed parts), one
// "map <kB> <what>" line per mapped file and kind of anonymous memory
// (/proc/self/smaps, by file name), and it ends. Along the way, "step <name>
// <ns>" marks each step of the start on the monotonic clock.
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace StartReport {

// A "/proc/self/status" figure in kB: "VmRSS", "RssAnon" (heap, stacks) or
// "RssFile" (pages of mapped files, the libraries' code among them).
inline long statusKilobytes(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline qsizetype sharedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> objects;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.indexOf(".so", at) >= 0)
            objects.insert(line.mid(at));
    }
    return objects.size();
}

// Resident kB by what is mapped: a file by its name, anonymous memory as
// [heap], [stack] or [anon].
inline QMap<QByteArray, long> residentByMapping()
{
    QMap<QByteArray, long> resident;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return resident;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            const QByteArray path = fields.size() >= 6 ? fields[5] : QByteArray();
            current = path.isEmpty() ? QByteArrayLiteral("[anon]")
                      : path.startsWith('[') ? (path.startsWith("[stack") ? QByteArrayLiteral("[stack]") : path)
                                             : path.mid(path.lastIndexOf('/') + 1);
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            resident[current] += fields[1].toLong();
        }
    }
    return resident;
}

inline void reportIdle()
{
    std::printf("libraries %lld\nanon %ld\nfile %ld\nrss %ld\n", static_cast<long long>(sharedLibraries()),
                statusKilobytes("RssAnon"), statusKilobytes("RssFile"), statusKilobytes("VmRSS"));
    const QMap<QByteArray, long> resident = residentByMapping();
    for (auto it = resident.cbegin(); it != resident.cend(); ++it)
        if (it.value() > 0)
            std::printf("map %ld %s\n", it.value(), it.key().constData());
    std::printf("end\n");
    std::fflush(stdout);
}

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
        QTimer::singleShot(2000, [] {
            reportIdle();
            QCoreApplication::exit(0);
        });
    });
}

} // namespace StartReport
