/*
 * Fills a cache file shared by the build folder, asking apt only when the cache calls for it, and
 * copies that file into the data folder given.
 */
#include "KeptAptPackageNames.h"

#include "translation/AptPackageListCache.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>

void keepAptPackageNames(const QString& dataFolder)
{
    // Shared by the test processes of the build folder; one asks, the others wait.
    const QString shared = QStringLiteral(QUILLORBIT_BINARY_DIR "/apt-package-names.json");
    QLockFile lock(shared + QStringLiteral(".lock"));
    // Zero means a lock never goes stale by age, however long apt takes.
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return;
    const AptPackageListCache cache(shared, QStringLiteral("/var/lib/apt/lists"), [](auto, auto&) -> std::optional<QStringList> {
        QProcess apt;
        apt.start(QStringLiteral("apt-cache"), {QStringLiteral("pkgnames"), QStringLiteral("apertium-")});
        // A failed apt gives an empty list, not a missing one.
        if (!apt.waitForFinished(-1) || apt.exitStatus() != QProcess::NormalExit || apt.exitCode() != 0)
            return QStringList();
        return QString::fromUtf8(apt.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    });
    if (!cache.packageNames(std::chrono::minutes(5)))
        return;
    lock.unlock();
    QDir().mkpath(dataFolder);
    // QFile::copy never overwrites, so a file already in the data folder stays.
    QFile::copy(shared, QDir(dataFolder).filePath(QStringLiteral("apertium-package-names.json")));
}
