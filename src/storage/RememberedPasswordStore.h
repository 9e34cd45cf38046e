#pragma once

#include "core/AppPaths.h"
#include "storage/LocalSecretBox.h"

class JsonReader;
class JsonWriter;

// One remembered e-mail address with its password.
struct RememberedCredential {
    QString email;
    QString password;

    static RememberedCredential fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;
};

// The remembered sign-in, sealed in "remembered-password.json" (mode 0600).
// Holds one pair at most; nothing fails towards the caller.
class RememberedPasswordStore {
public:
    explicit RememberedPasswordStore(const AppPaths& paths);

    // Trimmed of white space and line ends, lower-cased.
    static QString normalizeEmail(const QString& email);

    // An empty password or address clears the store instead.
    void save(const QString& password, const QString& email) const;
    // The password remembered for this address; any stored password for an
    // empty address; the empty string otherwise.
    QString loadPassword(const QString& email) const;
    void clear() const;
    // Whether a damaged key was replaced since the last ask, so the remembered
    // sign-in (kept aside with what else it sealed) must be entered again.
    bool takeLostToDamagedKey() const { return m_secretBox.takeReplacedKeyNotice(); }

    const QString& filePath() const { return m_filePath; }

private:
    // Throws when there is no usable credential.
    RememberedCredential loadCredential() const;

    QString m_filePath;
    LocalSecretBox m_secretBox;
};
