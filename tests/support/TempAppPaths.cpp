/*
 * Gives tests a temporary root with AppPaths below it, helpers for fixture files, and control over
 * permission bits.
 */
#include "TempAppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

// `m_dir` is declared before `m_paths`, so the folder exists when the paths are derived from it;
// keep that order.
TempAppPathsTest::TempAppPathsTest()
    : m_paths(AppPaths::underRoot(m_dir.path()))
{
}

QString TempAppPathsTest::writeFile(const QString& relativePath, const QByteArray& contents) const
{
    const QString path = QDir(m_dir.path()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        ADD_FAILURE() << "cannot write fixture " << path.toStdString();
    return path;
}

// A file that cannot be opened reads the same as an empty one.
QByteArray TempAppPathsTest::readFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int permissionBits(const QString& path)
{
    struct stat info {};
    // lstat() reports on a symbolic link itself, not on its target.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type: 0100644 becomes 0644.
    return int(info.st_mode & 07777);
}

// The umask belongs to the whole process, so other threads see the change too.
CommonUmask::CommonUmask(mode_t mask)
    : m_previous(::umask(mask))
{
}

CommonUmask::~CommonUmask()
{
    ::umask(m_previous);
}
