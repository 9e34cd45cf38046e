/*
 * Answers from a JSON file while the stamp stored in it matches a fresh fingerprint of the lists
 * folder, and otherwise calls the lister and rewrites the file. File errors never reach the
 * caller: a failed read leads to the lister, and a failed write still returns its answer.
 */
#include "AptPackageListCache.h"

#include "core/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

AptPackageListCache::AptPackageListCache(QString cacheFile, QString listsDirectory, Lister lister)
    : m_cacheFile(std::move(cacheFile)), m_listsDirectory(std::move(listsDirectory)), m_lister(std::move(lister))
{
}

QString AptPackageListCache::listsStamp() const
{
    // Sorting by name keeps the digest the same for an unchanged folder. File contents are not
    // read: a file "a" of 12 bytes modified at 5 ms adds "a12:5\n".
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QFileInfoList entries = QDir(m_listsDirectory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        hash.addData(entry.fileName().toUtf8());
        hash.addData(QByteArray::number(entry.size()) + ':'
                     + QByteArray::number(entry.lastModified().toMSecsSinceEpoch()) + '\n');
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QStringList> AptPackageListCache::packageNames(std::chrono::milliseconds timeLimit,
                                                             const CancelToken& stop) const
{
    // Taken before the lister runs, so if the lists change meanwhile, the names are stored under
    // the old stamp and the next call asks again.
    const QString stamp = listsStamp();
    try {
        if (const std::optional<QByteArray> kept = AtomicFile::read(m_cacheFile)) {
            const QJsonObject object = QJsonDocument::fromJson(*kept).object();
            const QJsonArray names = object.value(QStringLiteral("packages")).toArray();
            // Malformed JSON gives an empty object, hence no names, and falls through to the
            // lister.
            if (object.value(QStringLiteral("listsStamp")).toString() == stamp && !names.isEmpty()) {
                QStringList packages;
                for (const QJsonValue& name : names)
                    packages.append(name.toString());
                return packages;
            }
        }
    } catch (const FileError&) {
        // Unreadable: asked afresh and written again.
    }
    const std::optional<QStringList> packages = m_lister(timeLimit, stop);
    // Returning here leaves the existing file untouched.
    if (!packages || packages->isEmpty())
        return packages;
    try {
        AtomicFile::write(m_cacheFile, QJsonDocument(QJsonObject{{QStringLiteral("listsStamp"), stamp},
                                                                 {QStringLiteral("packages"),
                                                                  QJsonArray::fromStringList(*packages)}})
                                           .toJson(QJsonDocument::Compact));
    } catch (const FileError&) {
        // Not kept: the next launch asks apt again.
    }
    return packages;
}
