#include "LogFiles.h"

#include "core/AtomicFile.h"
#include "core/Timestamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFiles {

void ensureDirectory(const QString& path)
{
    // The logs hold transcripts: the folder is the user's alone, like the data folder.
    AtomicFile::preparePrivateDirectory(path);
}

bool append(const QString& path, const QByteArray& bytes)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // Never through a link planted where the log belongs.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    // A log an earlier version made readable by others becomes private too.
    if (sized && (before.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            // No half line stays behind to merge with the next one.
            if (sized)
                (void)::ftruncate(fd, before.st_size);
            break;
        }
        data += written;
        left -= written;
    }
    ::close(fd);
    return ok;
}

QString timeText()
{
    return IsoTime::format(QDateTime::currentDateTimeUtc());
}

} // namespace LogFiles
