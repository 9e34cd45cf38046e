/*
 * Keeps the session in one sealed file, and takes that file's lock for every load, save and clear.
 * Loading tries to unseal first and falls back to reading the bytes as plain JSON, which it then
 * seals in place. Sessions pass through known() on the way in and out, so their tokens are
 * registered before a caller or the disk gets them.
 */
#include "storage/AuthSessionStore.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "core/KnownSecrets.h"
#include "models/Authentication.h"
#include "storage/StoreFileLock.h"

#include <QDir>
#include <QFile>

namespace {
// The tokens in hand are the ones the log and shown texts must never hold.
const AuthSession& known(const AuthSession& session)
{
    KnownSecrets::remember(KnownSecrets::Kind::accessToken, session.accessToken);
    KnownSecrets::remember(KnownSecrets::Kind::refreshToken, session.refreshToken);
    return session;
}
} // namespace

AuthSessionStore::AuthSessionStore(const AppPaths& paths)
    : m_filePath(paths.dataFile(QStringLiteral("auth-session.json")))
    , m_secretBox(paths)
{
}

std::optional<AuthSession> AuthSessionStore::load() const
{
    // Held across the legacy migration, so it never overwrites a session
    // that another thread saved in between.
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    const auto bytes = AtomicFile::read(m_filePath);
    if (!bytes)
        return std::nullopt;
    std::optional<QByteArray> plaintext;
    try {
        // A failure here may just mean a plain legacy file, so the decision is left to the
        // decoding below, which throws when the bytes are no session either.
        plaintext = m_secretBox.open(*bytes);
    } catch (const std::exception&) {
    }
    if (plaintext)
        return known(Json::decode<AuthSession>(*plaintext));

    AuthSession legacy = known(Json::decode<AuthSession>(*bytes));
    // A failed migration does not cost the user the session; the next load tries again.
    try {
        saveLocked(legacy);
    } catch (const std::exception&) {
    }
    return legacy;
}

void AuthSessionStore::save(const AuthSession& session) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    saveLocked(known(session));
}

void AuthSessionStore::saveLocked(const AuthSession& session) const
{
    // Takes no lock itself, because load() calls it with the lock already held.
    m_secretBox.writeProtected(m_secretBox.seal(Json::encode(session)), m_filePath);
}

void AuthSessionStore::clear() const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    QFile::remove(m_filePath);
}
