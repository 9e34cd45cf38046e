#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileError::FileError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

namespace AtomicFile {

namespace {

// A temporary younger than this may belong to a write of another running
// instance; an older one is what a kill in mid-write left behind.
constexpr int staleTemporarySeconds = 60;

bool isAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHexDigit(QChar c)
{
    return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || (c >= u'0' && c <= u'9');
}

// "XXXXXX" (QSaveFile's and ours) or "<32 hex digits>.tmp" (the key file's of
// earlier versions).
bool isTemporarySuffix(QStringView suffix)
{
    if (suffix.size() == 6)
        return std::all_of(suffix.begin(), suffix.end(), isAlphanumeric);
    if (suffix.size() == 36 && suffix.endsWith(u".tmp"))
        return std::all_of(suffix.begin(), suffix.begin() + 32, isHexDigit);
    return false;
}

} // namespace

// QSaveFile writes "<name>.XXXXXX" beside the file and renames it over the
// file; a process killed in between leaves it. The first time a process
// touches a file, such leftovers of that file go.
void removeStaleTemporariesOnce(const QString& path)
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
    const QFileInfoList entries = info.dir().entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // A time that cannot be read is a file gone since the listing, whose
        // name another writer may already have taken again: not stale.
        const QDateTime modified = entry.lastModified();
        if (isTemporarySuffix(QStringView(entry.fileName()).mid(prefix.size())) && modified.isValid()
            && modified.toUTC() < staleBefore)
            QFile::remove(entry.filePath());
    }
}

bool isSymbolicLink(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

namespace {

void refuseLink(const QString& what, const QString& path)
{
    if (isSymbolicLink(path))
        throw FileError(what + QLatin1Char(' ') + path + QStringLiteral(": a symbolic link stands there"));
}

[[noreturn]] void throwErrno(const QString& what, const QString& path, int error)
{
    throw FileError(what + QLatin1Char(' ') + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// A temporary of writeNew(): open and locked from its first byte until it
// has its name or is gone, so a sweep never takes a write still under way.
struct Temporary {
    QByteArray name;
    int fd = -1;
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int lockExclusive(int fd)
{
    int result;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result;
}

// Writes all of `data`; 0, or the errno of the write that failed. A write cut
// short (a nearly full disk) is followed by one that says why.
int writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno != EINTR)
            return errno;
        else if (n == 0)
            return EIO;
    }
    return 0;
}

// A new file "<base>.XXXXXX" holding `data`, flushed to the disk.
void writeTemporary(Temporary& temporary, const QString& base, const QByteArray& data,
                    std::optional<QFileDevice::Permissions> mode)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0;; ++attempt) {
        QByteArray name = QFile::encodeName(base) + '.';
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            throwErrno(QStringLiteral("cannot write"), base, errno);
        }
        // A sweep may have taken the new file between its creation and the lock.
        struct stat info {};
        if (lockExclusive(fd) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
            const int error = errno;
            ::close(fd);
            if (attempt < 100)
                continue;
            throwErrno(QStringLiteral("cannot write"), base, error);
        }
        int error = writeAll(fd, data);
        if (!error && mode && ::fchmod(fd, mode_t(0600)) != 0)
            error = errno;
        if (!error && ::fsync(fd) != 0)
            error = errno;
        if (error) {
            ::unlink(name.constData());
            ::close(fd);
            throwErrno(QStringLiteral("cannot write"), base, error);
        }
        temporary.name = std::move(name);
        temporary.fd = fd;
        return;
    }
}

bool isTemporaryName(QStringView name, QStringView prefix)
{
    if (!name.startsWith(prefix))
        return false;
    const QStringView suffix = name.mid(prefix.size());
    return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), isAlphanumeric);
}

// How a finished temporary takes a name without replacing what is there.
enum class Publish { link, renameNoReplace, claimThenRename };

bool unsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EMLINK;
}

} // namespace

std::optional<QString> writeNew(const QString& temporaryBase, const QByteArray& data,
                                const std::function<QString(int)>& pathAt, int count,
                                std::optional<QFileDevice::Permissions> mode)
{
    ensureDirectory(QFileInfo(temporaryBase).absolutePath());
    removeStaleTemporariesOnce(temporaryBase);
    Temporary written;
    writeTemporary(written, temporaryBase, data, mode);
    const QByteArray& temporary = written.name;
    const auto dropTemporary = [&] { ::unlink(temporary.constData()); };
    Publish method = Publish::link;
    for (int index = 1; index <= count;) {
        const QString path = pathAt(index);
        const QByteArray target = QFile::encodeName(path);
        int result = -1;
        switch (method) {
        case Publish::link:
            result = ::link(temporary.constData(), target.constData());
            break;
        case Publish::renameNoReplace:
            result = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
            break;
        case Publish::claimThenRename: {
            // File systems with neither: an empty claim, briefly visible.
            const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                break;
            ::close(fd);
            result = ::rename(temporary.constData(), target.constData());
            if (result != 0) {
                const int renameError = errno;
                ::unlink(target.constData());
                errno = renameError;
            }
            break;
        }
        }
        const int error = errno;
        if (result == 0) {
            if (method == Publish::link)
                dropTemporary();
            return path;
        }
        if (error == EEXIST) {
            ++index;
            continue;
        }
        if (method != Publish::claimThenRename && unsupported(error)) {
            method = method == Publish::link ? Publish::renameNoReplace : Publish::claimThenRename;
            continue;
        }
        dropTemporary();
        throwErrno(QStringLiteral("cannot write"), path, error);
    }
    dropTemporary();
    return std::nullopt;
}

void removeAbandonedTemporaries(const QString& temporaryBase)
{
    const QFileInfo base(temporaryBase);
    const QString prefix = base.fileName() + QLatin1Char('.');
    const QDir dir = base.dir();
    const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isTemporaryName(name, prefix))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // Unlocked: no write holds it, so a killed one left it. Only a regular
        // file of this user, and only while the name still leads to it.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &named) == 0
            && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            ::unlink(path.constData());
        ::close(fd);
    }
}

void ensureDirectory(const QString& path, std::optional<QFileDevice::Permissions> mode)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        throwErrno(QStringLiteral("cannot create folder"), path, errno);
    if (mode && !QFile::setPermissions(path, *mode))
        throw FileError(QStringLiteral("cannot set the mode of ") + path);
}

void preparePrivateDirectory(const QString& path)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& folder : missing)
        (void)::mkdir(QFile::encodeName(folder).constData(), 0700);
    QFile::setPermissions(path, ownerOnlyDirectory);
}

void write(const QString& path, const QByteArray& data, std::optional<QFileDevice::Permissions> mode)
{
    ensureDirectory(QFileInfo(path).absolutePath());
    removeStaleTemporariesOnce(path);
    // QSaveFile would write to wherever a link there points.
    refuseLink(QStringLiteral("cannot write"), path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    if (mode && !file.setPermissions(*mode)) {
        file.cancelWriting();
        throw FileError(QStringLiteral("cannot set the mode of ") + path);
    }
    // Written through the descriptor, not buffered: commit() would ignore a
    // failure of the last buffered write (a full disk) and put the cut-short
    // file in place of the old one, and Qt reports a write cut short by a
    // nearly full disk without its cause.
    if (const int error = writeAll(file.handle(), data)) {
        file.cancelWriting();
        throwErrno(QStringLiteral("cannot write"), path, error);
    }
    if (!file.commit())
        throw FileError(QStringLiteral("cannot replace ") + path + QStringLiteral(": ") + file.errorString());
}

std::optional<QByteArray> read(const QString& path)
{
    removeStaleTemporariesOnce(path);
    refuseLink(QStringLiteral("cannot read"), path);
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
