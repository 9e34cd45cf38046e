#include "AppPaths.h"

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

AppPaths::AppPaths(QString dataDir, QString logsDir, QString userDefaultsFile)
    : m_dataDir(std::move(dataDir))
    , m_logsDir(std::move(logsDir))
    , m_userDefaultsFile(std::move(userDefaultsFile))
{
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
    return AppPaths(data.isEmpty() ? tmp : data + QStringLiteral("/Quillorbit"),
                    state.isEmpty() ? tmp + QStringLiteral("/logs") : state + QStringLiteral("/Quillorbit/logs"),
                    (config.isEmpty() ? tmp : config + QStringLiteral("/Quillorbit")) + QStringLiteral("/Quillorbit.conf"));
}

AppPaths AppPaths::underRoot(const QString& root)
{
    const QString base = QDir::cleanPath(root);
    return AppPaths(base + QStringLiteral("/data/Quillorbit"),
                    base + QStringLiteral("/state/Quillorbit/logs"),
                    base + QStringLiteral("/config/Quillorbit/Quillorbit.conf"));
}

QString AppPaths::dataFile(const QString& name) const
{
    return m_dataDir + QLatin1Char('/') + name;
}

QString AppPaths::logFile(const QString& name) const
{
    return m_logsDir + QLatin1Char('/') + name;
}
