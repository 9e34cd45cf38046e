/*
 * Seals and opens small byte blobs with AES-256-GCM under a key file shared by the boxes that use
 * the same folder. Both seal and open get their key from loadOrCreateKey, which reads the file,
 * judges it by trial opening of the values already sealed, and makes a new key when there is none
 * or the old one is damaged. The sound keys and the pending replacement notices are process-wide
 * and keyed by key path, so they outlive a box and are touched only while keyMutex is held.
 */
#include "storage/LocalSecretBox.h"

#include "core/AtomicFile.h"
#include "storage/JsonListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// Serialises the check and the creation of the key between the boxes of this
// process; the exclusive publishing below does the same between processes.
std::mutex keyMutex;

// Keys already found sound, by key file: a key is checked against what it
// sealed once, not on every seal.
std::map<QString, QByteArray>& soundKeys()
{
    static std::map<QString, QByteArray> keys;
    return keys;
}

// Key files whose damaged key was replaced and not yet reported.
std::set<QString>& replacedKeys()
{
    static std::set<QString> keys;
    return keys;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    // The owner frees the context on every way out, including the throws of the callers, and they
    // can use get() without a null test.
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed, QStringLiteral("cannot create a cipher context"));
    return context;
}

void checkKey(const QByteArray& key)
{
    // The cipher takes the key as a bare pointer and reads 32 bytes from it, so a shorter array
    // would be read past its end.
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
    // The non-const data() detaches first, so writing here does not change another QByteArray that
    // shares the buffer. The pointer holds only until the array is resized or reassigned.
    return reinterpret_cast<unsigned char*>(data.data());
}

// What a generator makes: the cipher's length, not one byte value repeated
// (a file overwritten with zeros).
bool plausibleKey(const QByteArray& key)
{
    // The length is tested first because front() must not be called on an empty array. With 32
    // equal bytes the count is 32 and the key is refused; one differing byte makes it at most 31
    // and the key passes.
    return key.size() == LocalSecretBox::keyLength && key.count(key.front()) != key.size();
}

// Older unsealed data, which the stores read as it is and seal again.
bool isPlainJson(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}

// Takes the key as an argument instead of loading it, so that opens can try a candidate key while
// loadOrCreateKey holds keyMutex.
QByteArray openWithKey(const QByteArray& key, const QByteArray& blob)
{
    using Box = LocalSecretBox;
    // 12 + 16 = 28 bytes is the blob of an empty plaintext; the test also keeps cipherLength from
    // going negative.
    if (blob.size() < Box::nonceLength + Box::tagLength)
        throw SecretBoxError(SecretBoxError::Kind::malformedBlob, QStringLiteral("a sealed blob has at least 28 bytes"));
    checkKey(key);
    // A 40-byte blob has 40 - 12 - 16 = 12 bytes of ciphertext: nonce at 0 to 11, ciphertext at 12
    // to 23, tag at 24 to 39.
    const qsizetype cipherLength = blob.size() - Box::nonceLength - Box::tagLength;
    const unsigned char* nonce = bytes(blob);
    // A copy, because the control call below takes a non-const pointer and the blob is const.
    QByteArray tag = blob.right(Box::tagLength);
    QByteArray plaintext(cipherLength, Qt::Uninitialized);

    const CipherContext context = newContext();
    int length = 0;
    // The cipher is chosen first without key or nonce, since the nonce length can be set only on a
    // chosen cipher and must be set before the nonce is handed over.
    bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, Box::nonceLength, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), nonce) == 1;
    // For an empty ciphertext the update is skipped and length stays 0; the final step still
    // checks the tag.
    if (ok && cipherLength > 0)
        ok = EVP_DecryptUpdate(context.get(), bytes(plaintext), &length, nonce + Box::nonceLength, int(cipherLength)) == 1;
    if (!ok)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed, QStringLiteral("opening failed"));
    int finalLength = 0;
    // The tag has to be set before the final step, which is where it is compared. Until then the
    // plaintext is unverified, and the throw discards it. GCM adds no bytes here, so plaintext
    // already has its full size.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, Box::tagLength, bytes(tag)) != 1
        || EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + length, &finalLength) != 1)
        throw SecretBoxError(SecretBoxError::Kind::authenticationFailed, QStringLiteral("the sealed blob failed authentication"));
    return plaintext;
}

// Any SecretBoxError counts as not opening: a blob under 28 bytes or a cipher failure as much as a
// wrong tag.
bool opens(const QByteArray& key, const QByteArray& blob)
{
    try {
        openWithKey(key, blob);
        return true;
    } catch (const SecretBoxError&) {
        return false;
    }
}

// The key appears only whole and never replaces one another writer put
// there first (that one wins); its temporary "<key>.XXXXXX" is what the
// start-up cleanup removes after a kill.
bool publishKeyExclusively(const QString& keyPath, const QByteArray& key)
{
    // Gives the key path whatever number it is passed, so the key can never end up under an
    // alternative name.
    const auto path = [&keyPath](int) { return keyPath; };
    return AtomicFile::writeNew(keyPath, key, path, 1, AtomicFile::ownerReadWrite).has_value();
}

} // namespace

SecretBoxError::SecretBoxError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
{
}

// The two sealed files and the preferences file are the evidence a key is judged by. A store that
// seals elsewhere is not consulted, so a key that opens only its values would count as damaged
// once the listed ones fail.
LocalSecretBox::LocalSecretBox(const AppPaths& paths)
    : m_folder(paths.applicationDataDirectory())
    , m_keyPath(paths.dataFile(QStringLiteral("local-secret.key")))
    , m_sealedFiles({paths.dataFile(QStringLiteral("auth-session.json")),
                     paths.dataFile(QStringLiteral("remembered-password.json"))})
    , m_preferencesFile(paths.userDefaultsFile())
{
    prepareFolderIfNeeded();
}

void LocalSecretBox::prepareFolderIfNeeded() const
{
    AtomicFile::preparePrivateDirectory(m_folder);
}

QByteArray LocalSecretBox::loadOrCreateKey() const
{
    // Repeated on each call, as the folder may have gone since the box was constructed.
    prepareFolderIfNeeded();
    // Held to the end, over check, replacement and creation. The mutex is not recursive, so
    // nothing called from here may use seal, open or takeReplacedKeyNotice.
    std::lock_guard lock(keyMutex);
    if (auto existing = AtomicFile::read(m_keyPath)) {
        const auto sound = soundKeys().find(m_keyPath);
        // The bytes are compared too, not just the path: a key file changed on disk since the last
        // call goes through isDamaged again.
        if (sound != soundKeys().end() && sound->second == *existing)
            return *existing;
        if (!isDamaged(*existing)) {
            soundKeys()[m_keyPath] = *existing;
            return *existing;
        }
        setDamagedKeyAside(*existing);
    }
    QByteArray key(keyLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(key), keyLength) != 1)
        throw SecretBoxError(SecretBoxError::Kind::keyUnavailable, QStringLiteral("no secure random bytes for a new key"));
    // False means that a key is already at the path. The one generated here is then dropped, since
    // sealing with it would make blobs that the key on disk cannot open.
    if (!publishKeyExclusively(m_keyPath, key)) {
        // Another process created it first: use the winner.
        auto winner = AtomicFile::read(m_keyPath);
        if (!winner)
            throw SecretBoxError(SecretBoxError::Kind::keyUnavailable, QStringLiteral("the key file vanished while it was created"));
        key = *winner;
    }
    soundKeys()[m_keyPath] = key;
    return key;
}

std::vector<std::pair<QString, QByteArray>> LocalSecretBox::sealedItems() const
{
    std::vector<std::pair<QString, QByteArray>> items;
    for (const QString& file : m_sealedFiles) {
        try {
            // A missing file yields no content and one that cannot be read throws FileError; both
            // are passed over and count neither for nor against the key.
            if (auto content = AtomicFile::read(file); content && !isPlainJson(*content))
                items.emplace_back(file, *content);
        } catch (const FileError&) {
        }
    }
    if (QFileInfo::exists(m_preferencesFile) && !AtomicFile::isSymbolicLink(m_preferencesFile)) {
        const QSettings defaults(m_preferencesFile, QSettings::IniFormat);
        const QVariant value = defaults.value(QStringLiteral("Quillorbit.preferences"));
        // Only a value stored as a byte array can be a sealed one; a missing value or another type
        // is skipped.
        if (value.typeId() == QMetaType::QByteArray && !isPlainJson(value.toByteArray()))
            items.emplace_back(m_preferencesFile, value.toByteArray());
    }
    return items;
}

bool LocalSecretBox::isDamaged(const QByteArray& key) const
{
    if (!plausibleKey(key))
        return true;
    // A key that opens nothing of what is sealed is not the one that sealed it.
    const auto items = sealedItems();
    // One success is enough: if one of three items opens, the key is sound and the other two are
    // left alone. With nothing sealed, a plausible key is accepted as it is.
    return !items.empty()
        && std::none_of(items.begin(), items.end(), [&key](const auto& item) { return opens(key, item.second); });
}

// What the damaged key cannot open is kept aside, not overwritten under the
// new key; so is the key itself. The remembered sign-in is gone with them.
void LocalSecretBox::setDamagedKeyAside(const QByteArray& key) const
{
    // For the preferences item, file is the whole preferences file, so all its settings are set
    // aside and not just the sealed value.
    for (const auto& [file, blob] : sealedItems()) {
        if (!plausibleKey(key) || !opens(key, blob))
            KeptAsideFile(file).setAside();
    }
    // The key goes after the files: should the loop throw, the damaged key is still in place and
    // the next load starts over.
    KeptAsideFile(m_keyPath).setAside();
    soundKeys().erase(m_keyPath);
    replacedKeys().insert(m_keyPath);
}

bool LocalSecretBox::takeReplacedKeyNotice() const
{
    // Without this test, asking for the notice would create a key in a folder that has none.
    if (QFileInfo::exists(m_keyPath)) {
        try {
            (void)loadOrCreateKey();
        } catch (const std::exception&) {
        }
    }
    // Taken only now, because loadOrCreateKey locks the same mutex itself. Erasing returns 1 once
    // and 0 afterwards, so the first box to ask for this path gets the notice.
    std::lock_guard lock(keyMutex);
    return replacedKeys().erase(m_keyPath) > 0;
}

QByteArray LocalSecretBox::seal(const QByteArray& plaintext) const
{
    const QByteArray key = loadOrCreateKey();
    checkKey(key);
    // A plaintext of 5 bytes gives 12 + 5 + 16 = 33: nonce at 0 to 11, ciphertext at 12 to 16, tag
    // at 17 to 32.
    QByteArray blob(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    unsigned char* nonce = bytes(blob);
    // Each seal needs a fresh nonce: repeating one under the same key breaks both the secrecy and
    // the authentication of GCM.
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
    // The tag exists only after the final step, so it is fetched last and written directly behind
    // the ciphertext.
    ok = ok && EVP_EncryptFinal_ex(context.get(), nonce + nonceLength + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, nonce + nonceLength + plaintext.size()) == 1;
    if (!ok)
        throw SecretBoxError(SecretBoxError::Kind::cipherFailed, QStringLiteral("sealing failed"));
    return blob;
}

QByteArray LocalSecretBox::open(const QByteArray& blob) const
{
    // Tested before the call below, because loading the key may create one or set a damaged one
    // aside.
    if (blob.size() < nonceLength + tagLength)
        throw SecretBoxError(SecretBoxError::Kind::malformedBlob, QStringLiteral("a sealed blob has at least 28 bytes"));
    return openWithKey(loadOrCreateKey(), blob);
}

void LocalSecretBox::writeProtected(const QByteArray& bytes, const QString& path) const
{
    prepareFolderIfNeeded();
    AtomicFile::write(path, bytes, AtomicFile::ownerReadWrite);
    QFile::setPermissions(path, AtomicFile::ownerReadWrite);
}
