#pragma once

#include <QString>

#include <optional>

// The connection settings every backend client is built from. The view model
// builds a fresh one for each client.
struct RemoteAuthenticationConfiguration {
    QString baseURL;
    QString installID;
    QString platform;
    std::optional<QString> deviceName;
    std::optional<QString> appVersion;
    std::optional<QString> appBuild;

    // The built-in backend, platform "linux", this machine's name and this build.
    static RemoteAuthenticationConfiguration forThisApplication(const QString& installID);
    // The pretty host name of /etc/machine-info, else the host name; none when both are empty.
    static std::optional<QString> localDeviceName();

    friend bool operator==(const RemoteAuthenticationConfiguration&, const RemoteAuthenticationConfiguration&) = default;
};
