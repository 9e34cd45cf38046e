#pragma once

#include <QString>

// Text helpers shared by every subsystem. Lengths that users see are counted
// in grapheme clusters (what a person calls a character), not UTF-16 units.
namespace TextUtils {

qsizetype graphemeCount(const QString& text);
// The first `maxGraphemes` grapheme clusters; never splits an emoji, a
// surrogate pair or a base letter from its combining marks.
QString graphemePrefix(const QString& text, qsizetype maxGraphemes);
// The last `maxGraphemes` grapheme clusters.
QString graphemeSuffix(const QString& text, qsizetype maxGraphemes);
// White space and line breaks removed at both ends.
QString trimmed(const QString& text);
QString lowercased(const QString& text);
// Canonical composition of text that comes from outside (engines, files, the network).
QString nfc(const QString& text);
// Case and diacritic folded, for comparisons only.
QString folded(const QString& text);
bool isBlank(const QString& text);

// The value of one hexadecimal digit, or -1.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace TextUtils
