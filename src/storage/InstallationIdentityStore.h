#pragma once

#include "core/AppPaths.h"

// The installation's stable random identifier in "install-id.txt" (a
// lower-case UUID, mode 0600). Asking never fails.
class InstallationIdentityStore {
public:
    explicit InstallationIdentityStore(const AppPaths& paths);

    // The stored id in lower case; a missing or damaged file gets a new one.
    QString loadOrCreate() const;

    const QString& filePath() const { return m_filePath; }

private:
    void prepareFolderIfNeeded() const;

    QString m_folder;
    QString m_filePath;
};
