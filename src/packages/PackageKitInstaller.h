#pragma once

#include "packages/PackInstaller.h"

// Installs packages through the PackageKit daemon on the system D-Bus: resolve
// the names, then install what is not installed yet. Where no daemon answers
// the job fails with a message the user can act on.
class PackageKitInstaller final : public PackInstaller {
public:
    PackInstallJob* install(const QStringList& packageNames, QObject* parent) override;
};
