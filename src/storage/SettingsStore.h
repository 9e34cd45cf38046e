#pragma once

#include "core/AppPaths.h"
#include "storage/LocalSecretBox.h"

struct AppPreferences;

// Keeps AppPreferences sealed under the key "Quillorbit.preferences" of the
// user-defaults file. Used on the main thread.
class SettingsStore {
public:
    explicit SettingsStore(const AppPaths& paths);

    // Defaults when nothing usable is stored. A legacy unsealed document is
    // returned as decoded and stored again sealed.
    AppPreferences load() const;
    // Stores a copy whose legacy password is blank. Throws FileError when the
    // file cannot be written (the previous value stays on disk).
    void save(const AppPreferences& preferences) const;

    static const char* const key;

private:
    QString m_defaultsFile;
    LocalSecretBox m_secretBox;
};
