#pragma once

// What each started process of the start-up benchmark reports on stdout:
// "first-frame" once its window has drawn, then, after two seconds of idling,
// "libraries <n>" (shared objects mapped), "anon <kB>", "file <kB>" and
// "rss <kB>" (resident memory, its anonymous and file-backed parts), and it ends.
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

#include <cstdio>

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

inline void reportFrom(QQuickWindow* window)
{
    if (!window) {
        std::printf("no window\n");
        std::fflush(stdout);
        QCoreApplication::exit(1);
        return;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool reported = false;
        if (reported)
            return;
        reported = true;
        std::printf("first-frame\n");
        std::fflush(stdout);
        QTimer::singleShot(2000, [] {
            std::printf("libraries %lld\nanon %ld\nfile %ld\nrss %ld\n", static_cast<long long>(sharedLibraries()),
                        statusKilobytes("RssAnon"), statusKilobytes("RssFile"), statusKilobytes("VmRSS"));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
}

} // namespace StartReport
