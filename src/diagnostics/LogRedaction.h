#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The text rules of the runtime log, free of files and threads: what reaches
// the disk, and the stricter cut that leaves the machine with an upload.
namespace LogRedaction {

// The values the program knows to be secret (KnownSecrets), wherever they
// stand, bearer tokens, API keys, "key=" values and "sk-" keys become
// "[REDACTED]". Idempotent. Safe on any thread.
QString redactSensitiveContent(const QString& text);

// A text from outside (a server's error body) as one short log field: an
// HTML page's markup, scripts and styles dropped, every run of white space and
// line breaks made one blank, cut to `maxCharacters` with "…".
QString flattenedDetail(const QString& text, qsizetype maxCharacters = 300);

// The disk rules again, then e-mail addresses and the quoted texts after the
// snippet markers ("question=", "answer=", …).
QString redactRemoteUploadContent(const QString& line);

// Replaces the value after the first case-insensitive occurrence of `marker`,
// up to the blank that opens the next " name=" pair, by "[REDACTED_TEXT]".
QString redactSnippetValue(const QString& text, const QString& marker);

// The error lines with `contextRadius` lines around them, the latest `maxLines`
// of them, with "..." where positions jump.
QStringList focusedRemoteUploadLines(const QStringList& lines, qsizetype contextRadius, qsizetype maxLines);

// The upload excerpt of a log tail: decoded (cut characters become U+FFFD),
// split into lines, redacted, blank lines dropped, the last `maxLines` kept and
// led by the focused error lines. None when nothing usable is left.
std::optional<QString> uploadExcerptFromTail(const QByteArray& tail, qint64 maxLines);

} // namespace LogRedaction
