/*
 * Turns a mode file's shell line into argument lists that can be launched without a shell, and
 * carries text into and out of the stream format those programs speak. parseMode cuts the line at
 * pipes with the quotes still in place, then cuts each piece into words, then replaces the mode
 * file's placeholders. Whatever it cannot express as plain arguments makes the whole parse fail.
 * encodeBlock and decodeBlock are counterparts: line breaks travel inside brackets, and decoding
 * drops the brackets but keeps what they hold.
 */
#include "ApertiumFormat.h"

#include "core/TextUtils.h"

namespace ApertiumFormat {

namespace {

// Splits one stage into words the way the shell would for the quoting that
// mode files use. Fails on anything that needs a shell.
std::optional<QStringList> splitWords(const QString& stage)
{
    QStringList words;
    QString current;
    // Kept apart from current, so that a quoted empty string still counts as a word. Quoted and
    // bare parts that touch join up: 'a b'c is the one word "a bc".
    bool inWord = false;
    for (qsizetype i = 0; i < stage.size(); ++i) {
        const QChar c = stage.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = stage.indexOf(c, i + 1);
            if (close < 0)
                return std::nullopt;
            const QString quoted = stage.mid(i + 1, close - i - 1);
            // A shell expands these inside double quotes, so the text could not be taken
            // literally.
            if (c == QLatin1Char('"') && (quoted.contains(QLatin1Char('$')) || quoted.contains(QLatin1Char('`'))))
                return std::nullopt;
            current += quoted;
            inWord = true;
            i = close;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(current);
            current.clear();
            inWord = false;
        } else if (QStringLiteral("<>&;`()\\*?{}").contains(c)) {
            // Unquoted, these call for redirection, substitution, escapes or globbing, which an
            // argument list cannot carry.
            return std::nullopt;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(current);
    return words;
}

// Splits at pipes outside quotes.
QStringList splitStages(const QString& text)
{
    // The quotes stay in the pieces because splitWords needs them. An unclosed quote swallows the
    // rest of the text, and splitWords then refuses it.
    QStringList stages;
    QString current;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('|')) {
            stages.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // Added even when empty: "a |" gives a second piece without words, which parseMode rejects.
    stages.append(current);
    return stages;
}

bool isSpecial(char32_t c)
{
    switch (c) {
    case '\\': case '[': case ']': case '^': case '$': case '/': case '@':
    case '<': case '>': case '{': case '}': case '~': case '#': case '*':
        return true;
    default:
        return false;
    }
}

} // namespace

// For example, "lt-proc $1 es-en.bin" becomes lt-proc, -z, -n, es-en.bin.
std::optional<std::vector<Stage>> parseMode(const QString& modeText)
{
    const QString text = modeText.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    std::vector<Stage> stages;
    for (const QString& part : splitStages(text)) {
        auto words = splitWords(part);
        if (!words || words->isEmpty())
            return std::nullopt;
        Stage stage;
        stage.append(words->first());
        // Every stage flushes its output when it reads a NUL.
        if (!words->contains(QStringLiteral("-z")))
            stage.append(QStringLiteral("-z"));
        // Starts at 1 because the program name is already in place; -z goes right after it, ahead
        // of the file arguments.
        for (qsizetype i = 1; i < words->size(); ++i) {
            const QString& word = words->at(i);
            if (word == QStringLiteral("$1"))
                stage.append(QStringLiteral("-n")); // generate without marking unknown words
            else if (word == QStringLiteral("$2"))
                continue; // no tagger option
            else if (word.contains(QLatin1Char('$')))
                return std::nullopt;
            else
                stage.append(word);
        }
        stages.push_back(stage);
    }
    return stages;
}

// For example, "a/b" is sent as a\/b followed by the closing blanks and the NUL.
QByteArray encodeBlock(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        // A NUL inside the text would end the block early and leave the rest to be read as another
        // block.
        if (c.unicode() == 0)
            escaped += QLatin1Char(' ');
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            escaped += QLatin1Char('[') + c + QLatin1Char(']'); // a format blank; it comes back as it went in
        else if (c.unicode() < 0x80 && isSpecial(c.unicode()))
            escaped += QLatin1Char('\\') + c;
        else
            escaped += c;
    }
    escaped += QStringLiteral("[][\n]");
    QByteArray bytes = escaped.toUtf8();
    bytes.append('\0');
    return bytes;
}

// Only the brackets go, not their content: "a[\n]b[][\n]" gives "a\nb" once the last line break is
// trimmed.
QString decodeBlock(const QByteArray& block)
{
    const QString text = QString::fromUtf8(block);
    QString out;
    out.reserve(text.size());
    bool inBlank = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Tested before the brackets, so that an escaped bracket is text and does not open a
        // blank. A backslash at the very end has nothing to escape and is kept.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            out += text.at(++i);
        } else if (!inBlank && c == QLatin1Char('[')) {
            inBlank = true;
        } else if (inBlank && c == QLatin1Char(']')) {
            inBlank = false;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Some stages leave a run of blanks where a word was moved or
            // dropped: one space stands between two words.
            if (!out.endsWith(QLatin1Char(' ')))
                out += QLatin1Char(' ');
        } else if (c.unicode() != 0) {
            out += c;
        }
    }
    return TextUtils::trimmed(out);
}

} // namespace ApertiumFormat
