#pragma once

#include <QByteArray>
#include <QString>

// File steps shared by the runtime log and the start-up trace.
namespace LogFiles {

// Creates the folder and its parents and makes the folder private to the
// user (0700); every failure is ignored (the write that follows fails instead).
void ensureDirectory(const QString& path);

// Appends `bytes` with one write to the end of `path`, creating the file when
// missing; the file is private to the user (0600). On failure the file keeps
// what it held and the bytes are lost.
bool append(const QString& path, const QByteArray& bytes);

// Now, as "yyyy-MM-ddTHH:mm:ss.zzzZ" in UTC.
QString timeText();

} // namespace LogFiles
