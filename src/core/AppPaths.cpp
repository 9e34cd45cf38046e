#include "AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An XDG base folder: the variable when it is an absolute path, else $HOME/<fallback>,
// else empty when there is no usable home.
QString xdgBase(const char* variable, const char* homeRelative)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(homeRelative));
    return {};
}

} // namespace

AppPaths::AppPaths(QString dataDir, QString stateDir, QString userDefaultsFile, QString runtimeDir)
    : m_dataDir(std::move(dataDir))
    , m_stateDir(std::move(stateDir))
    , m_logsDir(m_stateDir + QStringLiteral("/logs"))
    , m_runtimeDir(std::move(runtimeDir))
    , m_userDefaultsFile(std::move(userDefaultsFile))
{
}

QString AppPaths::runtimeFolderFor(const QString& runtimeBase, const QString& dataDir)
{
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(dataDir)), QCryptographicHash::Sha256);
    return QDir::cleanPath(runtimeBase) + QStringLiteral("/Quillorbit/") + QString::fromLatin1(key.toHex().left(16));
}

QString AppPaths::privateTemporaryFolder(const QString& tempRoot)
{
    const uid_t uid = geteuid();
    const QString path = QDir::cleanPath(tempRoot) + QStringLiteral("/Quillorbit-") + QString::number(uid);
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return path;
    qWarning("Quillorbit: refusing the shared folder %s (not a private folder of this user)", native.constData());
    QByteArray pattern = native + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

AppPaths AppPaths::standard()
{
    const QString data = xdgBase("XDG_DATA_HOME", ".local/share");
    const QString state = xdgBase("XDG_STATE_HOME", ".local/state");
    const QString config = xdgBase("XDG_CONFIG_HOME", ".config");
    QString tmp;
    if (data.isEmpty() || state.isEmpty() || config.isEmpty()) {
        // Resolved once: a refused folder must not make a new one on every call.
        static const QString fallback = privateTemporaryFolder(QDir::tempPath());
        // Nothing private to be had: paths that cannot be created, so every
        // store fails rather than writing where others can read.
        tmp = fallback.isEmpty() ? QStringLiteral("/proc/nonexistent/Quillorbit") : fallback;
    }
    const QString dataDir = data.isEmpty() ? tmp : data + QStringLiteral("/Quillorbit");
    // Only the session's own: one in the shared temporary folder would be
    // on a disk like any other.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return AppPaths(dataDir, state.isEmpty() ? tmp : state + QStringLiteral("/Quillorbit"),
                    (config.isEmpty() ? tmp : config + QStringLiteral("/Quillorbit")) + QStringLiteral("/Quillorbit.conf"),
                    QDir::isAbsolutePath(runtime) ? runtimeFolderFor(runtime, dataDir) : QString());
}

AppPaths AppPaths::underRoot(const QString& root)
{
    const QString base = QDir::cleanPath(root);
    return AppPaths(base + QStringLiteral("/data/Quillorbit"), base + QStringLiteral("/state/Quillorbit"),
                    base + QStringLiteral("/config/Quillorbit/Quillorbit.conf"),
                    base + QStringLiteral("/runtime/Quillorbit"));
}

QString AppPaths::dataFile(const QString& name) const
{
    return m_dataDir + QLatin1Char('/') + name;
}

QString AppPaths::logFile(const QString& name) const
{
    return m_logsDir + QLatin1Char('/') + name;
}
