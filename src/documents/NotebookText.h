#pragma once

#include <QByteArrayView>
#include <QString>

#include <stdexcept>
#include <vector>

// Bytes that are no notebook: not JSON as Qt's parser reads it, or without
// cells whose "cell_type" is a string and whose "source" is a string or a
// list of strings. The reason is English, for the log.
class NotebookFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of a Jupyter notebook, read from its bytes piece by piece as they
// come from the file: every cell's "[Markdown]" or "[Code]" label and its
// source lines, the cells apart by one blank line. Only that text is kept,
// never the document, so a large notebook costs what it yields (outputs and
// metadata are checked as JSON and dropped), and one whose text passes
// DocumentText::maximumTextLength is refused as soon as it does. A key given
// twice counts once, by its last value, as Qt's JSON parser reads it.
class NotebookText {
public:
    explicit NotebookText(QString fileName);

    // Throws NotebookFormatError, or extractionFailed once the text is too long.
    void feed(QByteArrayView bytes);
    // The text; throws NotebookFormatError when the bytes ended early or hold no notebook.
    QString finish();

private:
    // What a value is to the notebook.
    enum class Role : quint8 { other, root, cells, cell, cellType, source, sourceLine };
    enum class Expect : quint8 { value, valueOrClose, key, keyOrClose, colon, commaOrClose, end };
    enum class Lexeme : quint8 { none, string, word };
    // Where a string's characters go.
    enum class Capture : quint8 { skip, key, cellType, source };
    enum class Part : quint8 { missing, valid, invalid };
    struct Frame {
        bool object;
        Role role;
    };

    const char* structural(const char* p);
    const char* continueString(const char* p, const char* end);
    const char* continueWord(const char* p, const char* end);
    Role nextRole() const;
    void beginValue(char first);
    void endString();
    void endWord();
    void endContainer();
    void valueDone();
    void appendRun(const char* begin, qsizetype length);
    void appendUnit(char16_t unit);
    void appendCode(char32_t code);
    void dropLongCellType();
    void checkSourceLength() const;
    [[noreturn]] static void fail(const char* reason);

    QString m_fileName;
    std::vector<Frame> m_stack;
    Expect m_expect = Expect::value;
    Lexeme m_lexeme = Lexeme::none;
    int m_bomMatched = 0;
    bool m_started = false;

    // The string under way.
    Capture m_capture = Capture::skip;
    bool m_stringIsKey = false;
    int m_escape = 0; // 0 none, 1 after the backslash, 2 to 5 in \uXXXX
    char16_t m_hex = 0;
    int m_utf8Needed = 0;
    char32_t m_utf8Code = 0;
    char32_t m_utf8Least = 0;
    // A number or a literal under way, and the role it fills.
    QByteArray m_word;
    Role m_wordRole = Role::other;

    // The last key of the root and of the current cell (only those are kept; short).
    QString m_key;
    bool m_keyTooLong = false;

    // The last "cells" of the root, its text so far, and the current cell.
    Part m_cells = Part::missing;
    QString m_text;
    Part m_cellType = Part::missing;
    QString m_cellTypeText;
    Part m_source = Part::missing;
    QString m_sourceText;
};
