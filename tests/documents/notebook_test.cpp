/*
 * Checks that reading a notebook piece by piece gives the same text as decoding the whole JSON
 * document at once. Most expected values are computed rather than written out: the same bytes go
 * through a plain whole-document decoder and through the piecewise reader, and both end as an
 * optional text in which no value means "not a notebook". A table of hand-written inputs and a run
 * of randomly altered copies of one sample feed that comparison. The remaining tests read files
 * from disk, bounding the memory a read takes and pinning the wording of the refusals.
 */
#include "core/Json.h"
#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"
#include "documents/NotebookText.h"

#include "PeakMemory.h"
#include "TempAppPaths.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace {

// The notebook as the whole document decoded by Qt's parser reads it: the
// text every notebook within the limits must keep.
struct WholeCell {
    QString cellType;
    // Pieces of the cell's text in order. They are later joined with nothing between them, so line
    // breaks must already be inside the pieces.
    QStringList source;

    static WholeCell fromJson(const JsonReader& reader)
    {
        WholeCell cell;
        cell.cellType = reader.required<QString>("cell_type");
        // Read untyped first because the value may be a single string or a list of strings. A
        // missing key is not a string either, so it falls through to the required list and fails
        // there, as a number or null does.
        const QJsonValue source = reader.object().value(QLatin1String("source"));
        if (source.isString())
            cell.source = QStringList{source.toString()};
        else
            for (const QString& line : reader.required<std::vector<QString>>("source"))
                cell.source.append(line);
        return cell;
    }
    // Only decoding is exercised here, so nothing is written.
    void toJson(JsonWriter&) const {}
};

struct WholeNotebook {
    std::vector<WholeCell> cells;

    static WholeNotebook fromJson(const JsonReader& reader)
    {
        // An error in one cell propagates from here and rejects the whole notebook; no cell is
        // skipped.
        return WholeNotebook{reader.required<std::vector<WholeCell>>("cells")};
    }
    void toJson(JsonWriter&) const {}
};

// Yields no value when the bytes are not valid JSON or lack the expected shape. A notebook without
// cells yields an empty text instead, so the two outcomes stay distinct in the comparisons.
std::optional<QString> wholeDocumentText(const QByteArray& bytes)
{
    WholeNotebook notebook;
    try {
        notebook = Json::decode<WholeNotebook>(bytes);
    } catch (const JsonError&) {
        return std::nullopt;
    }
    QString text;
    for (const WholeCell& cell : notebook.cells) {
        // Each cell adds at least its heading, so the text is empty only before the first cell.
        // The blank line therefore falls between cells, even after one whose source is empty.
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        // Every type other than "markdown" gets the code heading, so a "raw" cell reads as [Code].
        text += cell.cellType == QLatin1String("markdown") ? QStringLiteral("[Markdown]\n") : QStringLiteral("[Code]\n");
        for (const QString& line : cell.source)
            text += line;
    }
    return text;
}

// The piecewise reading, in pieces of `pieceSize` bytes (0: all at once).
std::optional<QString> piecewiseText(const QByteArray& bytes, qsizetype pieceSize)
{
    NotebookText notebook(QStringLiteral("a.ipynb"));
    try {
        // The step is at least 1, so the loop would advance even for empty input. With 20 bytes
        // and pieces of 7, the feeds are 7, 7 and 6 bytes long.
        const qsizetype step = pieceSize > 0 ? pieceSize : std::max<qsizetype>(bytes.size(), 1);
        for (qsizetype at = 0; at < bytes.size(); at += step)
            notebook.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
        // Still called when no piece was fed, so empty input is judged here. An error from either
        // a feed or the finish counts as no notebook.
        return notebook.finish();
    } catch (const NotebookFormatError&) {
        return std::nullopt;
    }
}

// The nb delimiter is needed because the content holds a parenthesis followed by a quote, in
// "print(1)", which would end a plain raw string. Both forms of source, an empty one, and values
// outside the cells' text are present, so altered copies can break many kinds of token.
const QByteArray kAnalysis = R"nb({
    "cells": [
        {"cell_type": "markdown", "metadata": {"tags": []}, "source": ["# Title\n", "Some notes"]},
        {"cell_type": "code", "execution_count": 3, "source": ["print(1)"],
         "outputs": [{"output_type": "stream", "text": ["1\n"]}, {"data": {"image/png": "iVBORw0KGgo="}}]},
        {"cell_type": "raw", "source": "one string\nsource"},
        {"cell_type": "code", "source": []}
    ],
    "metadata": {"kernelspec": {"name": "python3"}, "ratio": -1.5e-3, "flag": true, "none": null},
    "nbformat": 4, "nbformat_minor": 5})nb";

} // namespace

// Every notebook reads as the whole document decoded reads, whatever pieces
// its bytes come in: the same text, or no notebook for both.
TEST(NotebookText, ReadsAsTheWholeDocument)
{
    // No expected text is stored; the name only labels a failure. Inputs with bytes outside ASCII
    // use ordinary literals, since raw strings would keep the hex escapes as text. In the two
    // nesting cases the root object counts as a level: 1,023 lists inside it make 1,024, and 1,024
    // lists make 1,025.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cells, outputs and metadata", kAnalysis},
        {"no cells", R"({"cells": []})"},
        {"escapes and characters beyond ASCII",
         "{\"cells\": [{\"cell_type\": \"markdown\", \"source\": [\"\\u4e2d\\u6587 \\uD83D\\uDE00 \xE4\xB8\xAD\xF0\x9F\x98\x80\\n\","
         " \"tab\\there \\\"quoted\\\" back\\\\slash\\/ \\b\\f\\r\"]}]}"},
        {"a lone surrogate stays", R"({"cells": [{"cell_type": "code", "source": ["\ud800x"]}]})"},
        {"an unknown escape is the character", R"({"cells": [{"cell_type": "code", "source": ["\q\'"]}]})"},
        {"raw control characters", QByteArray("{\"cells\": [{\"cell_type\": \"code\", \"source\": [\"a\tb\x01\"]}]}")},
        {"escaped key names", R"({"c\u0065lls": [{"cell_\u0074ype": "markdown", "sour\u0063e": ["x"]}]})"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"cells\": [{\"cell_type\": \"code\", \"source\": [\"x\"]}]}"},
        {"the last of keys given twice",
         R"({"cells": 3, "cells": [{"source": 1, "cell_type": 2, "cell_type": "markdown", "source": ["b"]}]})"},
        {"a later cells list replaces a valid one",
         R"({"cells": [{"cell_type": "code", "source": ["a"]}], "cells": [{"cell_type": "code", "source": ["b"]}]})"},
        {"a later cells value that is none", R"({"cells": [], "cells": null})"},
        {"numbers Qt takes", R"({"a": [0, -0, 1.5e3, 1E+2, .5, 1., -.5, 12345678901234567890123], "cells": []})"},
        {"a long cell type", R"({"cells": [{"cell_type": "markdownmarkdownmarkdownmarkdownmarkdown", "source": ["x"]}]})"},
        {"surrounding white space", " \r\n\t{\"cells\": []} \n"},
        {"source of one string", R"({"cells": [{"cell_type": "raw", "source": "line"}]})"},
        // No notebook.
        {"source is a number", R"({"cells": [{"cell_type": "code", "source": 3}]})"},
        {"source holds a number", R"({"cells": [{"cell_type": "code", "source": ["a", 3]}]})"},
        {"source is null", R"({"cells": [{"cell_type": "code", "source": null}]})"},
        {"no source", R"({"cells": [{"cell_type": "code"}]})"},
        {"cell type is null", R"({"cells": [{"cell_type": null, "source": []}]})"},
        {"a cell that is no object", R"({"cells": ["x"]})"},
        {"no cells key", R"({"worksheets": []})"},
        {"a list at the root", R"([{"cells": []}])"},
        {"a string at the root", R"("cells")"},
        {"empty", ""},
        {"cut short", R"({"cells": [{"cell_type": "code", "source": ["a"]})"},
        {"cut inside a string", R"({"cells": [{"cell_type": "code", "source": ["a)"},
        {"bytes after the end", R"({"cells": []} x)"},
        {"a second document", R"({"cells": []}{})"},
        {"a trailing comma", R"({"cells": [],})"},
        {"a missing comma", R"({"a": [1 2], "cells": []})"},
        {"a missing colon", R"({"cells" []})"},
        {"a leading zero", R"({"a": 01, "cells": []})"},
        {"an exponent without digits", R"({"a": 1e, "cells": []})"},
        {"a number too large", R"({"a": 1e400, "cells": []})"},
        {"a misspelt literal", R"({"a": tru, "cells": []})"},
        {"a bad unicode escape", R"({"cells": [{"cell_type": "code", "source": ["\u12G4"]}]})"},
        {"a surrogate in UTF-8", "{\"cells\": [{\"cell_type\": \"code\", \"source\": [\"\xED\xA0\x80\"]}]}"},
        {"an overlong UTF-8 form", "{\"cells\": [{\"cell_type\": \"code\", \"source\": [\"\xC0\x80\"]}]}"},
        {"a stray continuation byte", "{\"a\": \"\x80\", \"cells\": []}"},
        {"beyond U+10FFFF", "{\"a\": \"\xF4\x90\x80\x80\", \"cells\": []}"},
        {"a vertical tab between tokens", "\x0B{\"cells\": []}"},
        {"a cut byte-order mark", "\xEF\xBB{\"cells\": []}"},
        {"nested 1,024 deep", "{\"a\": " + QByteArray(1023, '[') + QByteArray(1023, ']') + ", \"cells\": []}"},
        {"nested 1,025 deep", "{\"a\": " + QByteArray(1024, '[') + QByteArray(1024, ']') + ", \"cells\": []}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Computed once per case, then compared with every piece size. Two absent values are
        // equal, so an input refused by both readings passes.
        const std::optional<QString> expected = wholeDocumentText(c.bytes);
        // Size 1 puts a boundary between all neighbouring bytes, so escapes, multi-byte
        // characters, literals and the byte-order mark are each cut at every position. Sizes 2 and
        // 7 move the cuts, and 0 makes none.
        for (const qsizetype pieceSize : {0, 1, 2, 7}) {
            SCOPED_TRACE(pieceSize);
            EXPECT_EQ(piecewiseText(c.bytes, pieceSize), expected);
        }
    }
}

// A notebook with single bytes changed anywhere is read alike both ways.
TEST(NotebookText, ChangedBytesReadAsTheWholeDocument)
{
    // A fixed seed repeats the same inputs on each run, so a failure can be reproduced. Remainders
    // are taken directly because the standard fixes this engine's output but not that of its
    // distributions.
    std::mt19937 random(20261215);
    // Drawn mostly from characters that mean something in JSON, so that a change often hits the
    // grammar instead of just altering a letter of text. The bytes outside ASCII can form broken
    // UTF-8 sequences.
    const QByteArray alphabet = QByteArray("{}[]\":,\\ \n0123456789-+.eEtrufalsn") + "\xC3\xA9\xE4\x80\xED\xF0\xFF";
    for (int i = 0; i < 4000; ++i) {
        QByteArray bytes = kAnalysis;
        const int changes = 1 + int(random() % 3);
        for (int k = 0; k < changes; ++k) {
            // Taken from the current size on each round, since an earlier round may have removed
            // or inserted a byte. The index is always below the size, so an insertion goes before
            // an existing byte and never after the last one.
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 3) {
            case 0:
                // The byte drawn may equal the one already there, in which case this round changes
                // nothing.
                bytes[at] = alphabet.at(qsizetype(random() % quint32(alphabet.size())));
                break;
            case 1:
                bytes.remove(at, 1);
                break;
            default:
                bytes.insert(at, alphabet.at(qsizetype(random() % quint32(alphabet.size()))));
                break;
            }
        }
        const std::optional<QString> expected = wholeDocumentText(bytes);
        // Stops at the first disagreement and prints the altered bytes, which are enough to turn
        // it into a case of the table above.
        ASSERT_EQ(piecewiseText(bytes, 0), expected) << bytes.toStdString();
        ASSERT_EQ(piecewiseText(bytes, 5), expected) << bytes.toStdString();
    }
}

class NotebookReaderTest : public TempAppPathsTest {
protected:
    // One code cell of `lines` short lines ("a\n" each), as data pasted into a notebook.
    QString writeLines(const QString& name, qsizetype lines) const
    {
        QByteArray bytes = R"({"metadata": {}, "cells": [{"cell_type": "code", "outputs": [], "source": [)";
        // A line takes six bytes in the file: two quotes, the letter, the two characters of the
        // escape and a comma. The extra 64 leave room for the closing part, so millions of appends
        // need no reallocation.
        bytes.reserve(bytes.size() + lines * 6 + 64);
        // The last line goes without its comma, because a trailing comma would make the document
        // invalid.
        for (qsizetype i = 0; i < lines; ++i)
            bytes += i + 1 < lines ? "\"a\\n\"," : "\"a\\n\"";
        bytes += "]}], \"nbformat\": 4}";
        return writeFile(name, bytes);
    }
};

// A notebook of short lines costs a few times the text it yields, not the
// document; one whose text passes the limit stops being read once it does.
TEST_F(NotebookReaderTest, ShortLinesCostAFewTimesTheirText)
{
    // The text is the 7 characters of "[Code]\n" plus 2 per line. Taking 16 off the limit before
    // halving keeps the total at least 9 units below it, so this notebook must be accepted.
    const qsizetype keptLines = (DocumentText::maximumTextLength - 16) / 2;
    const QString kept = writeLines(QStringLiteral("kept.ipynb"), keptLines);
    QString text;
    // The file is already written, so the measured call covers only the reading. The text is
    // declared outside the lambda so that its size and start can be checked afterwards.
    const double keptGrowth = PeakMemory::peakGrowthMegabytes([&] { text = DocumentReaders::readNotebook(kept); });
    EXPECT_EQ(text.size(), 7 + 2 * keptLines);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Code]\na\na\n")));

    // One and a half times the limit in lines, at two units each, gives three times the permitted
    // text, so a reader that stops at the limit leaves most of the document unread.
    const QString refused = writeLines(QStringLiteral("pasted.ipynb"), 3 * DocumentText::maximumTextLength / 2);
    QString failure;
    QElapsedTimer clock;
    clock.start();
    const double refusedGrowth = PeakMemory::peakGrowthMegabytes([&] {
        // Caught inside the measured call, so the growth is still returned. If nothing is thrown,
        // the failure text stays empty and the comparison below reports it.
        try {
            DocumentReaders::readNotebook(refused);
        } catch (const DocumentImportError& error) {
            failure = error.errorDescription();
        }
    });
    // Only printed, never asserted, as timing depends on the machine.
    const qint64 refusedMs = clock.elapsed();
    EXPECT_EQ(failure, QStringLiteral("读取 pasted.ipynb 失败：提取的文本超过 500 万字，无法读取"));
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back: its peak measures that.
    (void)keptGrowth, (void)refusedGrowth, (void)refusedMs;
#else
    // The text kept is 10 MB of UTF-16; the document read whole took 20 times that.
    EXPECT_LT(keptGrowth, 48.0) << "a text of " << text.size() << " units";
    // The same bound as for the accepted notebook, although this document holds three times the
    // permitted text.
    EXPECT_LT(refusedGrowth, 48.0) << "refused after " << refusedMs << " ms";
    std::cout << "[ figures  ] kept " << keptGrowth << " MB, refused " << refusedGrowth << " MB in " << refusedMs
              << " ms\n";
#endif
}

// The reader's refusals keep their reasons.
TEST_F(NotebookReaderTest, RefusalsNameTheFile)
{
    // The name serves twice: as the file to write and as the name expected inside the message.
    const struct {
        const char* name;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"bad.ipynb", R"({"cells": [{"cell_type": "code", "source": 3}]})", QStringLiteral("不是有效的 Jupyter 笔记本")},
        {"cut.ipynb", R"({"cells": [{"cell_type": "code", "source": ["a"]})", QStringLiteral("不是有效的 Jupyter 笔记本")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QLatin1String(c.name), c.bytes);
        try {
            DocumentReaders::readNotebook(path);
            // Reached only when the read returns normally, which would otherwise let the case pass
            // without checking anything.
            ADD_FAILURE() << "read";
        } catch (const DocumentImportError& error) {
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("读取 ") + QLatin1String(c.name) + QStringLiteral(" 失败：") + c.reason);
        }
    }
}
