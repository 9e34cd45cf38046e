#pragma once

#include <QByteArray>
#include <QFile>

#include <functional>

// The process's peak resident memory, for tests and benchmarks that bound it.
namespace PeakMemory {

// One "Vm…:" line of /proc/self/status, in kilobytes.
inline qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toLongLong();
    return -1;
}

// Starts the peak afresh from what is resident now.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// How far the peak rose above the resident memory at the start, in megabytes.
inline double peakGrowthMegabytes(const std::function<void()>& work)
{
    resetPeak();
    const qint64 start = statusKilobytes("VmRSS:");
    work();
    return double(statusKilobytes("VmHWM:") - start) / 1024.0;
}

} // namespace PeakMemory
