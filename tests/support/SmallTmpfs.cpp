/*
 * Mounts a size-limited tmpfs on a folder, so that writes there meet a real ENOSPC. The
 * constructor records whether the mount worked, and the destructor unmounts only then. The filler
 * is one file at a fixed path, which lets release() give back the space fill() took.
 */
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
QString fillerPath(const QString& folder)
{
    return folder + QStringLiteral("/.filler");
}
} // namespace

SmallTmpfs::SmallTmpfs(const QString& folder, int kilobytes)
    : m_folder(folder)
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
        m_mounted = true;
    else
        m_why = QStringLiteral("cannot mount a tmpfs (root only): ") + QString::fromLocal8Bit(std::strerror(errno));
}

SmallTmpfs::~SmallTmpfs()
{
    // MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void SmallTmpfs::fill()
{
    const int fd = ::open(QFile::encodeName(fillerPath(m_folder)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // A short write is no error, so the loop goes on until a write fails outright.
    const QByteArray block(4096, 'x');
    int error = 0;
    while (!error)
        if (::write(fd, block.constData(), size_t(block.size())) < 0)
            error = errno;
    // Smaller pieces take the last partial block too.
    while (::write(fd, block.constData(), 1) == 1) {
    }
    ::close(fd);
    // Compared through the saved value, since the later writes and close() can change errno.
    EXPECT_EQ(error, ENOSPC) << std::strerror(error);
}

void SmallTmpfs::release()
{
    QFile::remove(fillerPath(m_folder));
}
