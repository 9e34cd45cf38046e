/*
 * Reads a notebook's JSON in pieces and extracts the text of its cells without building a document
 * tree. feed() hands each byte to structural(), or to the string or word that a previous piece
 * left open, so a token may be split anywhere. m_expect holds what the grammar allows next, and
 * m_stack the open containers with the role each plays. Syntax errors throw at once through
 * fail(), while wrongly shaped cells are only recorded, because a later "cells" may replace them.
 * Feed all pieces in order, then call finish() once, which judges the cells and moves the text
 * out.
 */
#include "documents/NotebookText.h"

#include "core/TextUtils.h"
#include "documents/DocumentText.h"

#include <QJsonDocument>

namespace {

// Qt's parser takes 1,024 nested arrays and objects, and no more.
constexpr size_t kMaximumDepth = 1024;
// Keys and cell types are only compared with a few short words.
constexpr qsizetype kShortText = 32;
// No number of a real notebook comes near this.
constexpr qsizetype kMaximumWord = 4096;

// 'e' and 'E' belong to both kinds. A word's first byte decides its kind, and none of true, false
// and null begins with an e, so the overlap does no harm.
bool isWordByte(char c, bool number)
{
    if (number)
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An integer as JSON writes it: Qt's parser needs no asking.
bool isPlainInteger(const QByteArray& word)
{
    const qsizetype start = word.startsWith('-') ? 1 : 0;
    const qsizetype digits = word.size() - start;
    if (digits < 1 || digits > 15 || (digits > 1 && word.at(start) == '0'))
        return false;
    for (qsizetype i = start; i < word.size(); ++i)
        if (word.at(i) < '0' || word.at(i) > '9')
            return false;
    return true;
}

} // namespace

NotebookText::NotebookText(QString fileName)
    : m_fileName(std::move(fileName))
{
}

// Does not return. Callers count on that and go on as if the tested condition held.
void NotebookText::fail(const char* reason)
{
    throw NotebookFormatError(reason);
}

void NotebookText::feed(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (!m_started) {
            // A UTF-8 byte-order mark may open the file, as Qt's parser allows.
            static constexpr char bom[] = "\xEF\xBB\xBF";
            // The match count survives between pieces, so a mark split over two of them is still
            // recognised. A first byte that is not part of the mark falls through and is read as
            // JSON.
            if (*p == bom[m_bomMatched]) {
                ++p;
                m_started = ++m_bomMatched == 3;
                continue;
            }
            if (m_bomMatched > 0)
                fail("a cut byte-order mark");
            m_started = true;
        }
        switch (m_lexeme) {
        case Lexeme::string:
            p = continueString(p, end);
            break;
        case Lexeme::word:
            p = continueWord(p, end);
            break;
        case Lexeme::none:
            p = structural(p);
            break;
        }
    }
}

// Expect::end is reached only when the root object has closed, so a cut file or an open token
// fails here. An empty list of cells is valid and gives an empty text.
QString NotebookText::finish()
{
    if (m_lexeme != Lexeme::none || m_expect != Expect::end)
        fail("the notebook ends early");
    if (m_cells == Part::missing)
        fail("no cells");
    if (m_cells == Part::invalid)
        fail("cells that are no list of cells with a string cell_type and a source of strings");
    return std::move(m_text);
}

// Handles one byte outside strings and words and returns where to read on. Whitespace passes in
// any state; everything else must fit m_expect.
const char* NotebookText::structural(const char* p)
{
    const char c = *p;
    const bool valueExpected = m_expect == Expect::value || m_expect == Expect::valueOrClose;
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
        return p + 1;
    case '{':
    case '[':
    case '"':
        if (c == '"' && (m_expect == Expect::key || m_expect == Expect::keyOrClose)) {
            const Role owner = m_stack.back().role;
            m_stringIsKey = true;
            // Only keys of the root and of a cell decide a role in nextRole, so other keys are
            // checked as strings but not stored.
            m_capture = owner == Role::root || owner == Role::cell ? Capture::key : Capture::skip;
            if (m_capture == Capture::key) {
                m_key.clear();
                m_keyTooLong = false;
            }
            m_lexeme = Lexeme::string;
            return p + 1;
        }
        if (!valueExpected)
            fail("a value out of place");
        beginValue(c);
        return p + 1;
    case '}':
    case ']': {
        const bool object = c == '}';
        // After a comma m_expect is key or value, neither of which may close, so "[1,]" and a
        // trailing comma in an object are refused. "[1}" passes this test but fails on the frame's
        // kind below.
        const bool mayClose = m_expect == Expect::commaOrClose
                              || m_expect == (object ? Expect::keyOrClose : Expect::valueOrClose);
        if (!mayClose || m_stack.empty() || m_stack.back().object != object)
            fail("a closing bracket out of place");
        endContainer();
        return p + 1;
    }
    case ',':
        if (m_expect != Expect::commaOrClose || m_stack.empty())
            fail("a comma out of place");
        m_expect = m_stack.back().object ? Expect::key : Expect::value;
        return p + 1;
    case ':':
        if (m_expect != Expect::colon)
            fail("a colon out of place");
        m_expect = Expect::value;
        return p + 1;
    default:
        if (!valueExpected || !(isWordByte(c, true) || isWordByte(c, false)))
            fail("an unexpected byte");
        // The byte is the word's first: read again as part of it.
        beginValue(c);
        return p;
    }
}

// Derives the role of the value about to start from its parent and, in an object, from the last
// key. That is what ties "source" to a cell: the same key inside a cell's metadata has a parent of
// role other and is ignored.
NotebookText::Role NotebookText::nextRole() const
{
    if (m_stack.empty())
        return Role::root;
    const Frame& top = m_stack.back();
    // m_key may be left over from another object when the parent is neither root nor cell, so
    // every comparison tests the parent's role first. If "cells" itself is an object, its members
    // end up as other here.
    if (top.object) {
        if (m_keyTooLong)
            return Role::other;
        if (top.role == Role::root && m_key == QLatin1String("cells"))
            return Role::cells;
        if (top.role == Role::cell && m_key == QLatin1String("cell_type"))
            return Role::cellType;
        if (top.role == Role::cell && m_key == QLatin1String("source"))
            return Role::source;
        return Role::other;
    }
    if (top.role == Role::cells)
        return Role::cell;
    if (top.role == Role::source)
        return Role::sourceLine;
    return Role::other;
}

// Called with a value's first byte, before anything is pushed, so that nextRole still sees the
// parent. It resets the record this value replaces, then opens a container, a string or a word. A
// repeated "cell_type" or "source" therefore overrides the earlier one.
void NotebookText::beginValue(char first)
{
    const Role role = nextRole();
    const bool string = first == '"';
    switch (role) {
    case Role::root:
        if (first != '{')
            fail("the root is no object");
        break;
    case Role::cells:
        // A later "cells" replaces an earlier one.
        m_text.clear();
        m_cells = first == '[' ? Part::valid : Part::invalid;
        break;
    case Role::cell:
        if (first != '{')
            m_cells = Part::invalid;
        // Cleared for each cell, or one lacking a source would inherit the text of the cell before
        // it.
        m_cellType = Part::missing;
        m_cellTypeText.clear();
        m_source = Part::missing;
        m_sourceText.clear();
        break;
    case Role::cellType:
        m_cellType = string ? Part::valid : Part::invalid;
        m_cellTypeText.clear();
        break;
    case Role::source:
        // One string stands for a list of one line.
        m_source = string || first == '[' ? Part::valid : Part::invalid;
        m_sourceText.clear();
        break;
    case Role::sourceLine:
        if (!string)
            m_source = Part::invalid;
        break;
    case Role::other:
        break;
    }

    if (first == '{' || first == '[') {
        // Tested before the push, so 1,024 open containers are accepted and the next one fails.
        if (m_stack.size() >= kMaximumDepth)
            fail("nested too deep");
        m_stack.push_back(Frame{first == '{', role});
        m_expect = first == '{' ? Expect::keyOrClose : Expect::valueOrClose;
    } else if (string) {
        // Once the cells or this source are invalid their text cannot be used, so further strings
        // are checked but no longer stored.
        const bool kept = m_cells == Part::valid && m_source == Part::valid;
        m_stringIsKey = false;
        m_capture = role == Role::cellType                                        ? Capture::cellType
                    : (role == Role::source || role == Role::sourceLine) && kept ? Capture::source
                                                                                  : Capture::skip;
        m_lexeme = Lexeme::string;
    } else {
        m_word.clear();
        m_lexeme = Lexeme::word;
    }
}

// Decodes until the closing quote or the end of the piece. m_utf8Needed, m_utf8Code, m_escape and
// m_hex carry a half-read character or escape into the next call, so they are looked at before any
// new byte is interpreted.
const char* NotebookText::continueString(const char* p, const char* end)
{
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (m_utf8Needed > 0) {
            if ((b & 0xC0) != 0x80)
                fail("invalid UTF-8");
            // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 * 64 + 0x29
            // gives 0xE9, "é".
            m_utf8Code = (m_utf8Code << 6) | (b & 0x3F);
            ++p;
            if (--m_utf8Needed == 0) {
                // Refuses codes written with more bytes than needed, encoded surrogates and values
                // above Unicode's last code point. E0 80 80, for instance, gives 0, below the
                // least value of 0x800 for three bytes.
                if (m_utf8Code < m_utf8Least || (m_utf8Code >= 0xD800 && m_utf8Code <= 0xDFFF) || m_utf8Code > 0x10FFFF)
                    fail("invalid UTF-8");
                appendCode(m_utf8Code);
            }
            continue;
        }
        if (m_escape == 1) {
            ++p;
            m_escape = 0;
            switch (b) {
            case 'b':
                appendUnit(u'\b');
                break;
            case 'f':
                appendUnit(u'\f');
                break;
            case 'n':
                appendUnit(u'\n');
                break;
            case 'r':
                appendUnit(u'\r');
                break;
            case 't':
                appendUnit(u'\t');
                break;
            case 'u':
                m_escape = 2;
                m_hex = 0;
                break;
            default:
                // '"', '\\', '/' and, as Qt's parser reads them, any other byte as itself.
                appendUnit(char16_t(b));
                break;
            }
            continue;
        }
        if (m_escape >= 2) {
            const int digit = TextUtils::hexDigitValue(static_cast<char>(b));
            if (digit < 0)
                fail("a bad \\u escape");
            m_hex = char16_t(m_hex * 16 + digit);
            ++p;
            // Units as written: a lone surrogate stays, as in Qt's parser.
            if (++m_escape == 6) {
                m_escape = 0;
                appendUnit(m_hex);
            }
            continue;
        }
        // Plain ASCII is passed on as one run instead of unit by unit. If the run is empty, b is
        // still the byte at p: a quote, a backslash or the start of a multi-byte character.
        const char* const run = p;
        while (p < end && static_cast<unsigned char>(*p) < 0x80 && *p != '"' && *p != '\\')
            ++p;
        if (p > run) {
            appendRun(run, p - run);
            continue;
        }
        ++p;
        if (b == '"') {
            endString();
            return p;
        }
        if (b == '\\') {
            m_escape = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            m_utf8Needed = 1;
            m_utf8Code = b & 0x1F;
            m_utf8Least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_utf8Needed = 2;
            m_utf8Code = b & 0x0F;
            m_utf8Least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_utf8Needed = 3;
            m_utf8Code = b & 0x07;
            m_utf8Least = 0x10000;
        } else {
            // Covers stray continuation bytes, C0 and C1, which could only begin overlong forms,
            // and F5 upwards, which would exceed Unicode's range.
            fail("invalid UTF-8");
        }
    }
    return p;
}

// Collects a number or literal, possibly over several pieces: "12" followed by "3," is the number
// 123. The byte that ends the word is not consumed, and structural() reads it next.
const char* NotebookText::continueWord(const char* p, const char* end)
{
    const bool number = m_word.isEmpty() ? isWordByte(*p, true) : isWordByte(m_word.front(), true);
    while (p < end && isWordByte(*p, number)) {
        if (m_word.size() >= kMaximumWord)
            fail("a number too long");
        m_word += *p++;
    }
    // The word ends at the first byte not of it; a piece may end first.
    if (p < end)
        endWord();
    return p;
}

void NotebookText::endWord()
{
    m_lexeme = Lexeme::none;
    bool valid = false;
    if (isWordByte(m_word.front(), true)) {
        // What Qt's parser takes for a number (".5" and "1." too), it says itself.
        QJsonParseError error{};
        // Qt parses a document, so the word is wrapped in an array. The comma operator discards
        // the parsed result and keeps only whether there was an error.
        valid = isPlainInteger(m_word)
                || (QJsonDocument::fromJson('[' + m_word + ']', &error), error.error == QJsonParseError::NoError);
    } else {
        valid = m_word == "true" || m_word == "false" || m_word == "null";
    }
    if (!valid)
        fail("a bad number or literal");
    valueDone();
}

void NotebookText::endString()
{
    m_lexeme = Lexeme::none;
    if (m_stringIsKey)
        m_expect = Expect::colon;
    else
        valueDone();
}

// Closing a cell is the moment its text is added, since cell_type and source may come in either
// order. A markdown cell "A" and a code cell "B" give "[Markdown]\nA\n\n[Code]\nB"; every type
// other than markdown gets the code label.
void NotebookText::endContainer()
{
    const Frame frame = m_stack.back();
    m_stack.pop_back();
    if (frame.role == Role::cell && m_cells == Part::valid) {
        // One cell without a proper cell_type or source invalidates the whole list, which finish()
        // then reports unless another "cells" follows.
        if (m_cellType != Part::valid || m_source != Part::valid) {
            m_cells = Part::invalid;
        } else {
            if (!m_text.isEmpty())
                m_text += QStringLiteral("\n\n");
            m_text += m_cellTypeText == QLatin1String("markdown") ? QStringLiteral("[Markdown]\n")
                                                                   : QStringLiteral("[Code]\n");
            m_text += m_sourceText;
            DocumentText::checkTextLength(m_text.size(), m_fileName);
        }
        m_sourceText.clear();
    }
    valueDone();
}

// Once the outermost value has closed, Expect::end lets nothing but whitespace through.
void NotebookText::valueDone()
{
    m_expect = m_stack.empty() ? Expect::end : Expect::commaOrClose;
}

// The run holds ASCII only, so viewing it as Latin-1 gives the same characters. Lines of a source
// list are appended with nothing between them: "a\n" and "b" become "a\nb".
void NotebookText::appendRun(const char* begin, qsizetype length)
{
    switch (m_capture) {
    case Capture::skip:
        break;
    case Capture::key:
        // The flag stays set until the next key starts, so fragments appended after a refused run
        // cannot turn a long key into a known one.
        if (m_key.size() + length > kShortText)
            m_keyTooLong = true;
        else
            m_key.append(QLatin1StringView(begin, length));
        break;
    case Capture::cellType:
        if (m_cellTypeText.size() + length > kShortText)
            dropLongCellType();
        else
            m_cellTypeText.append(QLatin1StringView(begin, length));
        break;
    case Capture::source:
        m_sourceText.append(QLatin1StringView(begin, length));
        checkSourceLength();
        break;
    }
}

void NotebookText::appendUnit(char16_t unit)
{
    switch (m_capture) {
    case Capture::skip:
        break;
    case Capture::key:
        if (m_key.size() >= kShortText)
            m_keyTooLong = true;
        else
            m_key.append(QChar(unit));
        break;
    case Capture::cellType:
        if (m_cellTypeText.size() >= kShortText)
            dropLongCellType();
        else
            m_cellTypeText.append(QChar(unit));
        break;
    case Capture::source:
        m_sourceText.append(QChar(unit));
        checkSourceLength();
        break;
    }
}

// Skipping the rest matters as much as the placeholder: a refused run followed by "markdown" in
// the next piece would otherwise match.
void NotebookText::dropLongCellType()
{
    // Too long to be "markdown": a code cell.
    m_capture = Capture::skip;
    m_cellTypeText = QStringLiteral("-");
}

// Codes above 0xFFFF become two UTF-16 units: U+1F600 is stored as D83D DE00.
void NotebookText::appendCode(char32_t code)
{
    if (code > 0xFFFF) {
        appendUnit(QChar::highSurrogate(code));
        appendUnit(QChar::lowSurrogate(code));
    } else {
        appendUnit(char16_t(code));
    }
}

// Runs after each addition, so an oversized source is measured while it is still being read. The
// type may not be known yet, hence the shorter label of 7; endContainer measures the real total.
// With 100 characters of text and 50 of source, 100 + 2 + 7 + 50 = 159 is checked.
void NotebookText::checkSourceLength() const
{
    // The shortest the text can end as with this cell: its label "[Code]\n" and the lines so far.
    const qsizetype separator = m_text.isEmpty() ? 0 : 2;
    DocumentText::checkTextLength(m_text.size() + separator + 7 + m_sourceText.size(), m_fileName);
}
