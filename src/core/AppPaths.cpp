#include "AppPaths.h"

#include <QDir>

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

AppPaths AppPaths::standard()
{
    const QString tmp = QDir::tempPath() + QStringLiteral("/Quillorbit");
    const QString data = xdgBase("XDG_DATA_HOME", ".local/share");
    const QString state = xdgBase("XDG_STATE_HOME", ".local/state");
    const QString config = xdgBase("XDG_CONFIG_HOME", ".config");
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
