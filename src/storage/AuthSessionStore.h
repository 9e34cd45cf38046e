#pragma once

#include "core/AppPaths.h"
#include "storage/LocalSecretBox.h"

#include <optional>

struct AuthSession;

// The signed-in session, sealed in "auth-session.json" (mode 0600). One
// instance is shared by the view model, the backend clients and the
// fault-report service, from any thread; calls on one file are serialised.
class AuthSessionStore {
public:
    explicit AuthSessionStore(const AppPaths& paths);

    // None when no file exists. Throws FileError when the file cannot be read,
    // JsonError when it is neither a sealed nor a plain session document.
    // A legacy plain file is stored again sealed.
    std::optional<AuthSession> load() const;
    // Throws when encoding, sealing or writing fails; the previous file stays.
    void save(const AuthSession& session) const;
    // Ignores every failure, a missing file included.
    void clear() const;

    const QString& filePath() const { return m_filePath; }

private:
    void saveLocked(const AuthSession& session) const;

    QString m_filePath;
    LocalSecretBox m_secretBox;
};
