#pragma once

#include <QString>

// Orders texts the way people expect lists to be ordered in their language:
// the collation of the user's system locale (the one display names use), with
// numbers compared by value ("Item 2" before "Item 10"). Thread-safe; each
// thread keeps its own collator.
namespace LocalizedCompare {

// Negative, zero or positive, as left sorts before, with or after right.
int standardCompare(const QString& left, const QString& right);
inline bool standardLess(const QString& left, const QString& right) { return standardCompare(left, right) < 0; }

// Collate as `localeName` ("zh_CN") instead of the system locale; empty
// restores the system locale. For tests that pin the user's language.
void setLocaleOverride(const QString& localeName);

} // namespace LocalizedCompare
