#include "storage/LocalSecretBox.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// Serialises the first creation of the key between the boxes of this process;
// the exclusive publishing below does the same between processes.
std::mutex keyCreationMutex;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed, QStringLiteral("cannot create a cipher context"));
    return context;
}

void checkKey(const QByteArray& key)
{
    if (key.size() != LocalSecretBox::keyLength)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed,
                             QStringLiteral("the key has %1 bytes, the cipher needs %2").arg(key.size()).arg(LocalSecretBox::keyLength));
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// The key appears only whole and never replaces one another writer put
// there first (that one wins); its temporary "<key>.XXXXXX" is what the
// start-up cleanup removes after a kill.
bool publishKeyExclusively(const QString& keyPath, const QByteArray& key)
{
    const auto path = [&keyPath](int) { return keyPath; };
    return AtomicFile::writeNew(keyPath, key, path, 1, AtomicFile::ownerReadWrite).has_value();
}

} // namespace

SecretBoxError::SecretBoxError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
{
}

LocalSecretBox::LocalSecretBox(const AppPaths& paths)
    : m_folder(paths.applicationDataDirectory())
    , m_keyPath(paths.dataFile(QStringLiteral("local-secret.key")))
{
    prepareFolderIfNeeded();
}

void LocalSecretBox::prepareFolderIfNeeded() const
{
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder, AtomicFile::ownerOnlyDirectory);
}

QByteArray LocalSecretBox::loadOrCreateKey() const
{
    prepareFolderIfNeeded();
    if (auto existing = AtomicFile::read(m_keyPath))
        return *existing;

    std::lock_guard lock(keyCreationMutex);
    if (auto existing = AtomicFile::read(m_keyPath))
        return *existing;
    QByteArray key(keyLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(key), keyLength) != 1)
        throw SecretBoxError(SecretBoxError::Kind::keyUnavailable, QStringLiteral("no secure random bytes for a new key"));
    if (publishKeyExclusively(m_keyPath, key))
        return key;
    // Another process created it first: use the winner.
    if (auto winner = AtomicFile::read(m_keyPath))
        return *winner;
    throw SecretBoxError(SecretBoxError::Kind::keyUnavailable, QStringLiteral("the key file vanished while it was created"));
}

QByteArray LocalSecretBox::seal(const QByteArray& plaintext) const
{
    const QByteArray key = loadOrCreateKey();
    checkKey(key);
    QByteArray blob(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    unsigned char* nonce = bytes(blob);
    if (RAND_bytes(nonce, nonceLength) != 1)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed, QStringLiteral("no secure random bytes for a nonce"));

    const CipherContext context = newContext();
    int length = 0;
    bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), nonce) == 1;
    if (ok && !plaintext.isEmpty())
        ok = EVP_EncryptUpdate(context.get(), nonce + nonceLength, &length, bytes(plaintext), int(plaintext.size())) == 1;
    int finalLength = 0;
    ok = ok && EVP_EncryptFinal_ex(context.get(), nonce + nonceLength + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, nonce + nonceLength + plaintext.size()) == 1;
    if (!ok)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed, QStringLiteral("sealing failed"));
    return blob;
}

QByteArray LocalSecretBox::open(const QByteArray& blob) const
{
    if (blob.size() < nonceLength + tagLength)
        throw SecretBoxError(SecretBoxError::Kind::malformedBlob, QStringLiteral("a sealed blob has at least 28 bytes"));
    const QByteArray key = loadOrCreateKey();
    checkKey(key);
    const qsizetype cipherLength = blob.size() - nonceLength - tagLength;
    const unsigned char* nonce = bytes(blob);
    QByteArray tag = blob.right(tagLength);
    QByteArray plaintext(cipherLength, Qt::Uninitialized);

    const CipherContext context = newContext();
    int length = 0;
    bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), nonce) == 1;
    if (ok && cipherLength > 0)
        ok = EVP_DecryptUpdate(context.get(), bytes(plaintext), &length, nonce + nonceLength, int(cipherLength)) == 1;
    if (!ok)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed, QStringLiteral("opening failed"));
    int finalLength = 0;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, bytes(tag)) != 1
        || EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + length, &finalLength) != 1)
        throw SecretBoxError(SecretBoxError::Kind::authenticationFailed, QStringLiteral("the sealed blob failed authentication"));
    return plaintext;
}

void LocalSecretBox::writeProtected(const QByteArray& bytes, const QString& path) const
{
    prepareFolderIfNeeded();
    AtomicFile::write(path, bytes, AtomicFile::ownerReadWrite);
    QFile::setPermissions(path, AtomicFile::ownerReadWrite);
}
