#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <stdexcept>

class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

namespace AtomicFile {

// The first read or write of a path in a process removes the temporaries that
// a write killed half-way left beside it ("<name>.XXXXXX", over a minute old).

// Replaces `path` with `data` in one rename, creating the folder if missing.
// A mode given here is applied to the temporary file before the rename, so a
// secret never exists on disk with wider permissions. Throws FileError.
void write(const QString& path, const QByteArray& data,
           std::optional<QFileDevice::Permissions> mode = std::nullopt);

// Reads a whole file. Missing: std::nullopt. Any other failure throws FileError.
std::optional<QByteArray> read(const QString& path);

// Creates the folder (and parents) if missing; optionally sets its mode. Throws FileError.
void ensureDirectory(const QString& path, std::optional<QFileDevice::Permissions> mode = std::nullopt);

inline constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions ownerOnlyDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace AtomicFile
