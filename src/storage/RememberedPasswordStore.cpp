/*
 * Stores a single e-mail and password pair as JSON sealed by LocalSecretBox. Saving encodes, seals
 * and writes; loading opens and decodes, and falls back to reading the file as unsealed JSON,
 * which it then saves again in sealed form. Exceptions on both paths end here, so a caller sees a
 * failed load as an empty password.
 */
#include "storage/RememberedPasswordStore.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "core/TextUtils.h"

#include <QFile>

RememberedCredential RememberedCredential::fromJson(const JsonReader& reader)
{
    return RememberedCredential{reader.required<QString>("email"), reader.required<QString>("password")};
}

void RememberedCredential::toJson(JsonWriter& writer) const
{
    writer.put("email", email).put("password", password);
}

RememberedPasswordStore::RememberedPasswordStore(const AppPaths& paths)
    : m_filePath(paths.dataFile(QStringLiteral("remembered-password.json")))
    , m_secretBox(paths)
{
}

QString RememberedPasswordStore::normalizeEmail(const QString& email)
{
    return TextUtils::lowercased(TextUtils::trimmed(email));
}

void RememberedPasswordStore::save(const QString& password, const QString& email) const
{
    const QString normalized = normalizeEmail(email);
    if (password.isEmpty() || normalized.isEmpty()) {
        clear();
        return;
    }
    try {
        const QByteArray json = Json::encode(RememberedCredential{normalized, password});
        // Sealing finishes before the write begins, so when it fails the file keeps its former
        // content.
        m_secretBox.writeProtected(m_secretBox.seal(json), m_filePath);
    } catch (const std::exception&) {
    }
}

QString RememberedPasswordStore::loadPassword(const QString& email) const
{
    RememberedCredential credential;
    try {
        credential = loadCredential();
    } catch (const std::exception&) {
        return {};
    }
    const QString normalized = normalizeEmail(email);
    if (normalized.isEmpty())
        return credential.password;
    // A legacy file may hold the address as typed; compare it normalised.
    return normalizeEmail(credential.email) == normalized ? credential.password : QString();
}

RememberedCredential RememberedPasswordStore::loadCredential() const
{
    const auto bytes = AtomicFile::read(m_filePath);
    if (!bytes)
        throw FileError(QStringLiteral("no remembered password"));
    // Only the opening is guarded: if opened plaintext does not decode, the error leaves this
    // method and the sealed bytes are not tried as legacy JSON.
    std::optional<QByteArray> plaintext;
    try {
        plaintext = m_secretBox.open(*bytes);
    } catch (const std::exception&) {
    }
    if (plaintext)
        return Json::decode<RememberedCredential>(*plaintext);

    // Sealed bytes that could not be opened normally fail to decode here, and loadPassword turns
    // that into an empty string. A legacy file that decodes is replaced with a sealed one holding
    // the normalised address, while the caller gets the pair as it was read.
    RememberedCredential legacy = Json::decode<RememberedCredential>(*bytes);
    save(legacy.password, legacy.email);
    return legacy;
}

void RememberedPasswordStore::clear() const
{
    QFile::remove(m_filePath);
}
