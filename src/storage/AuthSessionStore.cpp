#include "storage/AuthSessionStore.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "models/Authentication.h"
#include "storage/StoreFileLock.h"

#include <QDir>
#include <QFile>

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
        plaintext = m_secretBox.open(*bytes);
    } catch (const std::exception&) {
    }
    if (plaintext)
        return Json::decode<AuthSession>(*plaintext);

    AuthSession legacy = Json::decode<AuthSession>(*bytes);
    try {
        saveLocked(legacy);
    } catch (const std::exception&) {
    }
    return legacy;
}

void AuthSessionStore::save(const AuthSession& session) const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    saveLocked(session);
}

void AuthSessionStore::saveLocked(const AuthSession& session) const
{
    m_secretBox.writeProtected(m_secretBox.seal(Json::encode(session)), m_filePath);
}

void AuthSessionStore::clear() const
{
    std::lock_guard lock(StoreFileLock::forPath(m_filePath));
    QFile::remove(m_filePath);
}
