/*
 * Assembles the backend connection settings from built-in application constants, the caller's
 * install id and this machine's name. The name comes from the pretty host name in
 * /etc/machine-info if there is one, otherwise from the system host name, and is left unset if
 * both fail.
 */
#include "models/RemoteAuthenticationConfiguration.h"

#include "AppInfo.h"

#include <QFile>
#include <QSysInfo>

namespace {

// /etc/machine-info is a shell-style KEY=VALUE file; the value may be quoted.
std::optional<QString> prettyHostName(const QString& machineInfoPath)
{
    QFile file(machineInfoPath);
    // A missing or unreadable file is a normal case; the caller then falls back to the host name.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        QString value = line.mid(int(qstrlen("PRETTY_HOSTNAME="))).trimmed();
        // The length test keeps a lone quote from counting as both ends. "Lab PC" in quotes has 8
        // characters, and mid(1, 6) leaves the 6 inside.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace(QLatin1String("\\\""), QLatin1String("\""));
        value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        // A blank value does not end the search, so a later line with the same key can still
        // supply the name.
        if (!value.trimmed().isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> RemoteAuthenticationConfiguration::localDeviceName()
{
    if (auto pretty = prettyHostName(QStringLiteral("/etc/machine-info")))
        return pretty;
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

RemoteAuthenticationConfiguration RemoteAuthenticationConfiguration::forThisApplication(const QString& installID)
{
    RemoteAuthenticationConfiguration configuration;
    configuration.baseURL = QString::fromUtf8(AppInfo::backendBaseUrl);
    configuration.installID = installID;
    configuration.platform = QString::fromUtf8(AppInfo::platform);
    // Looked up anew for each configuration, so a renamed machine shows up in the next one built.
    configuration.deviceName = localDeviceName();
    configuration.appVersion = QString::fromUtf8(AppInfo::version);
    configuration.appBuild = QString::fromUtf8(AppInfo::build);
    return configuration;
}
