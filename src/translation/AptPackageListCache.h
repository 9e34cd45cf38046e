#pragma once

#include "core/Cancellation.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// apt's list of package names, kept in a file between launches. apt-cache
// reads every package list the machine has (about two seconds of processor
// time here), so it is asked only when those lists changed since the names
// were kept: after an `apt-get update`, or on the first launch. Blocking;
// called on a worker thread.
class AptPackageListCache {
public:
    // Asks apt, given at most the time limit; none when it did not answer in
    // it, or `stop` fired first.
    using Lister = std::function<std::optional<QStringList>(std::chrono::milliseconds timeLimit, const CancelToken& stop)>;

    // `cacheFile` keeps the names; `listsDirectory` is apt's folder of
    // package lists, whose files' names, sizes and times tell whether they changed.
    AptPackageListCache(QString cacheFile, QString listsDirectory, Lister lister);

    // The kept names when apt's lists are as they were; otherwise the lister's
    // answer, kept for the next launch unless it is empty (apt failed) or
    // none (apt did not answer in time).
    std::optional<QStringList> packageNames(std::chrono::milliseconds timeLimit,
                                            const CancelToken& stop = CancelToken()) const;

private:
    QString listsStamp() const;

    QString m_cacheFile;
    QString m_listsDirectory;
    Lister m_lister;
};
