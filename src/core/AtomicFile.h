#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

namespace AtomicFile {

// The first read or write of a path in a process removes the temporaries that
// a write killed half-way left beside it ("<name>.XXXXXX", and
// "<name>.<32 hex digits>.tmp" of earlier versions, over a minute old).

// The program's own files are never reached through a symbolic link: one
// planted where it writes would send its writes, and what it reads back, to
// wherever the link points. write() and read() refuse one with FileError.
bool isSymbolicLink(const QString& path);

// Replaces `path` with `data` in one rename, creating the folder if missing.
// A mode given here is applied to the temporary file before the rename, so a
// secret never exists on disk with wider permissions. Throws FileError.
void write(const QString& path, const QByteArray& data,
           std::optional<QFileDevice::Permissions> mode = std::nullopt);

// Writes `data` under the first of `pathAt(1)` … `pathAt(count)` that is
// free, never replacing anything: the content goes to a temporary
// "<temporaryBase>.XXXXXX" first, which is then linked (or renamed without
// replacing) to the name, so a name only ever appears with all of its
// content. The temporary stays locked (flock) while it exists, so
// removeAbandonedTemporaries() never takes it. A mode given here is applied
// to the temporary. Returns the path written, or none when every name is
// taken. Throws FileError.
std::optional<QString> writeNew(const QString& temporaryBase, const QByteArray& data,
                                const std::function<QString(int)>& pathAt, int count,
                                std::optional<QFileDevice::Permissions> mode = std::nullopt);

// Removes the temporaries "<temporaryBase>.XXXXXX" of writeNew() that no
// write holds, whatever their age: those that killed writes left. Failures
// are ignored.
void removeAbandonedTemporaries(const QString& temporaryBase);

// Removes the leftovers of killed writes beside `path` (as the first read or
// write does) for a file that other code writes, such as QSettings' file.
void removeStaleTemporariesOnce(const QString& path);

// Reads a whole file. Missing: std::nullopt. Any other failure (a link too) throws FileError.
std::optional<QByteArray> read(const QString& path);

// Creates the folder (and parents) if missing; optionally sets its mode. Throws FileError.
void ensureDirectory(const QString& path, std::optional<QFileDevice::Permissions> mode = std::nullopt);

// A folder of the user's alone: every missing folder on the way is made
// 0700 (mkpath would make them 0777 less the umask, everybody's under umask
// 000), and the folder itself is set to 0700. Failures are ignored; the next
// file operation reports its own.
void preparePrivateDirectory(const QString& path);

inline constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions ownerOnlyDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace AtomicFile
