#pragma once

#include <QString>
#include <QStringList>

// The values this program holds as secrets right now: its session tokens and
// the password it last sent. A server may echo them anywhere in a reply ("bad
// request from token at-…"), so the log and every server text shown lose them
// wherever they stand, not only after the words that usually name them
// (LogRedaction). A value stays known until one of its kind replaces it, so a
// line written just after sign-out still loses the old token. Safe on any thread.
namespace KnownSecrets {

enum class Kind { accessToken, refreshToken, password };

// Values shorter than this are left to the keyword rules: a password of two
// letters would otherwise cut into every word that holds them.
inline constexpr qsizetype kMinimumLength = 4;

// Replaces the known value of that kind; an empty value forgets it.
void remember(Kind kind, const QString& value);
// The known values of at least kMinimumLength characters, longest first (so
// a value inside another goes with the longer one).
QStringList values();

} // namespace KnownSecrets
