#pragma once

#include "core/AppPaths.h"

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <stdexcept>
#include <utility>
#include <vector>

class SecretBoxError : public std::runtime_error {
public:
    enum class Kind { malformedBlob, authenticationFailed, keyUnavailable, cipherFailed };
    SecretBoxError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Seals small local secrets with AES-256-GCM under one key per installation
// ("local-secret.key" in the application-data folder). Blob layout:
// 12-byte nonce ‖ ciphertext ‖ 16-byte tag, no header. The key is read from
// disk on every call; every store owns its own box and all share the key file.
// A damaged key (not one a generator makes, or one that opens none of the
// stores' sealed values) is never used: what it cannot open and the key are
// kept aside as "<name>.unreadable", and a new key is made.
class LocalSecretBox {
public:
    explicit LocalSecretBox(const AppPaths& paths);

    // Throws SecretBoxError (or FileError when the key cannot be read or written).
    QByteArray seal(const QByteArray& plaintext) const;
    // A blob shorter than 28 bytes fails before the key is touched.
    QByteArray open(const QByteArray& blob) const;
    // Atomic write of a secret file, mode 0600 before it becomes visible. Throws FileError.
    void writeProtected(const QByteArray& bytes, const QString& path) const;

    // Whether a damaged key of this folder was replaced since the last call
    // (checking a key that is there first): the remembered sign-in is gone.
    bool takeReplacedKeyNotice() const;

    const QString& folderPath() const { return m_folder; }
    const QString& keyPath() const { return m_keyPath; }

    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;
    static constexpr int keyLength = 32;

private:
    void prepareFolderIfNeeded() const;
    QByteArray loadOrCreateKey() const;
    // The sealed values of the stores (file, blob); older plain JSON is none.
    std::vector<std::pair<QString, QByteArray>> sealedItems() const;
    bool isDamaged(const QByteArray& key) const;
    void setDamagedKeyAside(const QByteArray& key) const;

    QString m_folder;
    QString m_keyPath;
    QStringList m_sealedFiles;
    QString m_preferencesFile;
};
