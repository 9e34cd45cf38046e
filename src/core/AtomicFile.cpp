#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <mutex>

FileError::FileError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

namespace AtomicFile {

namespace {

// A temporary younger than this may belong to a write of another running
// instance; an older one is what a kill in mid-write left behind.
constexpr int staleTemporarySeconds = 60;

bool isTemporarySuffix(QStringView suffix)
{
    if (suffix.size() != 6)
        return false;
    for (QChar c : suffix)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

// QSaveFile writes "<name>.XXXXXX" beside the file and renames it over the
// file; a process killed in between leaves it. The first time a process
// touches a file, such leftovers of that file go.
void sweepStaleTemporariesOnce(const QString& path)
{
    static std::mutex mutex;
    static QSet<QString>* const swept = new QSet<QString>; // never destroyed: writes may run at exit
    {
        std::lock_guard lock(mutex);
        if (swept->contains(path))
            return;
        swept->insert(path);
    }
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1Char('.');
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-staleTemporarySeconds);
    const QFileInfoList entries =
        info.dir().entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (isTemporarySuffix(QStringView(entry.fileName()).mid(prefix.size()))
            && entry.lastModified().toUTC() < staleBefore)
            QFile::remove(entry.filePath());
    }
}

} // namespace

void ensureDirectory(const QString& path, std::optional<QFileDevice::Permissions> mode)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        throw FileError(QStringLiteral("cannot create folder ") + path);
    if (mode && !QFile::setPermissions(path, *mode))
        throw FileError(QStringLiteral("cannot set the mode of ") + path);
}

void write(const QString& path, const QByteArray& data, std::optional<QFileDevice::Permissions> mode)
{
    ensureDirectory(QFileInfo(path).absolutePath());
    sweepStaleTemporariesOnce(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    if (mode && !file.setPermissions(*mode)) {
        file.cancelWriting();
        throw FileError(QStringLiteral("cannot set the mode of ") + path);
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        throw FileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    }
    if (!file.commit())
        throw FileError(QStringLiteral("cannot replace ") + path + QStringLiteral(": ") + file.errorString());
}

std::optional<QByteArray> read(const QString& path)
{
    sweepStaleTemporariesOnce(path);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    return data;
}

} // namespace AtomicFile
