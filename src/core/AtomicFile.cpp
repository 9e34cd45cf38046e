#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

FileError::FileError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

namespace AtomicFile {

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
