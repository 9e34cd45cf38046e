/*
 * Reads the stored identifier, or makes and stores a random one when the file is missing,
 * unreadable or holds no valid UUID. File errors while reading or writing are swallowed, so the
 * caller gets an identifier either way.
 */
#include "storage/InstallationIdentityStore.h"

#include "core/AtomicFile.h"
#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

InstallationIdentityStore::InstallationIdentityStore(const AppPaths& paths)
    : m_folder(paths.applicationDataDirectory())
    , m_filePath(paths.dataFile(QStringLiteral("install-id.txt")))
{
    prepareFolderIfNeeded();
}

void InstallationIdentityStore::prepareFolderIfNeeded() const
{
    AtomicFile::preparePrivateDirectory(m_folder);
}

QString InstallationIdentityStore::loadOrCreate() const
{
    prepareFolderIfNeeded();
    try {
        if (const auto bytes = AtomicFile::read(m_filePath)) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = QString(decoder.decode(*bytes)).trimmed();
            // The error state belongs to the decode above, so it is asked afterwards.
            if (!decoder.hasError() && parseUuid(text)) {
                QFile::setPermissions(m_filePath, AtomicFile::ownerReadWrite);
                return text.toLower();
            }
        }
    } catch (const FileError&) {
    }
    // If the write below fails, this value lasts for this call alone and the next call makes
    // another.
    const QString fresh = uuidText(QUuid::createUuid(), UuidCase::Lower);
    try {
        AtomicFile::write(m_filePath, fresh.toUtf8(), AtomicFile::ownerReadWrite);
    } catch (const FileError&) {
    }
    return fresh;
}
