#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"

#include "core/AtomicFile.h"
#include "core/Json.h"

#include "DocumentFixtures.h"
#include "ImageFixtures.h"
#include "LoopbackServer.h"
#include "PeakMemory.h"
#include "TempAppPaths.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringEncoder>
#include <QtEndian>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include <pthread.h>
#include <time.h>

// Real files made here, read by the real readers.

namespace {

QString failureOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const DocumentImportError& error) {
        return error.errorDescription();
    }
    return QStringLiteral("<no failure>");
}

// The processor time the calling thread has used.
qint64 threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether a shared object whose file name contains `name` is mapped into this process.
bool mapped(const QString& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(maps.readAll()).contains(name);
}

QImage textImage(const QStringList& lines, const QString& family, int pixelSize)
{
    QImage image(1000, 120 + 110 * int(lines.size()), QImage::Format_ARGB32);
    image.fill(Qt::transparent); // transparent background: the reader must flatten it onto white
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(60, 110 + 110 * i, lines[i]);
    return image;
}

// An A4 PDF in DejaVu Sans at `pointSize`, drawn by `draw`.
void writePdf(const QString& path, int pointSize, const std::function<void(QPdfWriter&, QPainter&)>& draw)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(pointSize);
    painter.setFont(font);
    draw(writer, painter);
}

class ReadersTest : public TempAppPathsTest {};

} // namespace

// poppler and tesseract (with their codecs and libraries) are mapped only
// once the first PDF or image is read, never by linking the readers.
TEST_F(ReadersTest, TheLargeLibrariesLoadWithTheFirstRead)
{
    if (mapped(QStringLiteral("quillorbit_document_readers")))
        GTEST_SKIP() << "an earlier test in this process has read a PDF or an image";
    EXPECT_FALSE(mapped(QStringLiteral("libpoppler")));
    EXPECT_FALSE(mapped(QStringLiteral("libtesseract")));
    EXPECT_EQ(failureOf([&] { DocumentReaders::readPDF(root() + "/missing.pdf"); }),
              QStringLiteral("读取 missing.pdf 失败：PDF 无法打开"));
    EXPECT_TRUE(mapped(QStringLiteral("quillorbit_document_readers")));
    EXPECT_TRUE(mapped(QStringLiteral("libpoppler")));
    EXPECT_TRUE(mapped(QStringLiteral("libtesseract")));
}

TEST_F(ReadersTest, PdfPagesJoinedWithAnEmptyMiddlePage)
{
    const QString path = root() + QStringLiteral("/thesis.pdf");
    writePdf(path, 14, [](QPdfWriter& writer, QPainter& painter) {
        painter.drawText(200, 400, QStringLiteral("First page of the thesis"));
        writer.newPage(); // left without text
        writer.newPage();
        painter.drawText(200, 400, QStringLiteral("Third page"));
    });
    const QString text = DocumentReaders::readPDF(path);
    EXPECT_EQ(DocumentText::normalizeText(text), QStringLiteral("First page of the thesis\n\n\n\nThird page"));
}

TEST_F(ReadersTest, TwoColumnPdfIsReadColumnByColumn)
{
    const QStringList left{QStringLiteral("Our method plans the arm"), QStringLiteral("trajectory in real time"),
                           QStringLiteral("from camera images alone.")};
    const QStringList right{QStringLiteral("Results show a success"), QStringLiteral("rate of ninety percent"),
                            QStringLiteral("on the benchmark tasks.")};
    const QString path = root() + QStringLiteral("/paper.pdf");
    writePdf(path, 11, [&](QPdfWriter& writer, QPainter& painter) {
        const int columnWidth = writer.width() / 2;
        for (int line = 0; line < left.size(); ++line) {
            painter.drawText(200, 800 + line * 260, left[line]);
            painter.drawText(columnWidth + 200, 800 + line * 260, right[line]);
        }
    });
    EXPECT_EQ(DocumentText::normalizeText(DocumentReaders::readPDF(path)),
              left.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + right.join(QLatin1Char('\n')));
}

TEST_F(ReadersTest, PdfThatDoesNotOpen)
{
    const QString path = writeFile(QStringLiteral("broken.pdf"), "%PDF-1.4 nothing more");
    EXPECT_EQ(failureOf([&] { DocumentReaders::readPDF(path); }), QStringLiteral("读取 broken.pdf 失败：PDF 无法打开"));
    EXPECT_EQ(failureOf([&] { DocumentReaders::readPDF(root() + "/missing.pdf"); }),
              QStringLiteral("读取 missing.pdf 失败：PDF 无法打开"));
}

TEST_F(ReadersTest, DocxParagraphsTabsAndBreaks)
{
    const QByteArray body =
        R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr><w:r><w:t>Zhang Wei</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t xml:space="preserve">Name:</w:t></w:r><w:r><w:tab/><w:t>张伟</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>line one</w:t><w:br/><w:t>line two</w:t></w:r></w:p>)"
        R"(<w:p/>)"
        R"(<w:p><w:r><w:delText>deleted</w:delText><w:t>kept &amp; escaped</w:t></w:r></w:p>)";
    const QString path = writeFile(QStringLiteral("cv.docx"), docx(body));
    EXPECT_EQ(DocumentReaders::readDOCX(path),
              QStringLiteral("Zhang Wei\nName:\t张伟\nline one\nline two\n\nkept & escaped\n"));
    // The main part is where the package relationships say.
    const QString moved = writeFile(QStringLiteral("moved.docx"), docx("<w:p><w:r><w:t>moved</w:t></w:r></w:p>", "word/document2.xml"));
    EXPECT_EQ(DocumentReaders::readDOCX(moved), QStringLiteral("moved\n"));
}

TEST_F(ReadersTest, LargeDocxIsReadWhole)
{
    QByteArray body;
    const QByteArray paragraph = "<w:p><w:r><w:t>" + QByteArray(1000, 'a') + "</w:t></w:r></w:p>";
    for (int i = 0; i < 4000; ++i) // about 4 MB of text
        body += paragraph;
    const QString path = writeFile(QStringLiteral("big.docx"), docx(body));
    EXPECT_EQ(DocumentReaders::readDOCX(path).size(), 4000 * 1001);
}

TEST_F(ReadersTest, DocxFailures)
{
    const QString notZip = writeFile(QStringLiteral("fake.docx"), "PK not really");
    EXPECT_EQ(failureOf([&] { DocumentReaders::readDOCX(notZip); }),
              QStringLiteral("读取 fake.docx 失败：DOCX 无法打开：不是有效的 Word 文档"));
    const QString noBody = writeFile(QStringLiteral("empty.docx"), zipArchive({{"[Content_Types].xml", "<Types/>"}}));
    EXPECT_EQ(failureOf([&] { DocumentReaders::readDOCX(noBody); }), QStringLiteral("读取 empty.docx 失败：DOCX 中没有找到正文"));
    const QString badXml = writeFile(QStringLiteral("bad.docx"), zipArchive({{"word/document.xml", "<w:document><w:p>"}}));
    EXPECT_EQ(failureOf([&] { DocumentReaders::readDOCX(badXml); }), QStringLiteral("读取 bad.docx 失败：DOCX 正文无法解析：第 1 行格式错误"));
    const QByteArray mismatched = wordDocument("<w:p>\n<w:r><w:t>text</w:r></w:p>");
    const QString badTag = writeFile(QStringLiteral("tag.docx"), zipArchive({{"word/document.xml", mismatched}}));
    EXPECT_EQ(failureOf([&] { DocumentReaders::readDOCX(badTag); }), QStringLiteral("读取 tag.docx 失败：DOCX 正文无法解析：第 2 行格式错误"));
}

TEST_F(ReadersTest, DocxTextBoxesOnceAndTabStopsAreNoTabs)
{
    // Word writes a text box twice: the preferred drawing and an older
    // fallback shape. Paragraph properties define tab stops with the same
    // element name as a tab character.
    const QByteArray textBox =
        R"(<w:p><w:r><w:t>Before</w:t></w:r><w:r>)"
        R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
        R"(<mc:Choice Requires="wps"><w:drawing><wps:wsp xmlns:wps="urn:wps"><wps:txbx><w:txbxContent>)"
        R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs><w:rPr><w:b/></w:rPr></w:pPr>)"
        R"(<w:r><w:t>Box text</w:t><w:tab/><w:t>2024</w:t></w:r></w:p>)"
        R"(</w:txbxContent></wps:txbx></wps:wsp></w:drawing></mc:Choice>)"
        R"(<mc:Fallback><w:pict><v:shape xmlns:v="urn:v"><v:textbox><w:txbxContent>)"
        R"(<w:p><w:r><w:t>Box text</w:t><w:tab/><w:t>2024</w:t></w:r></w:p>)"
        R"(</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>)"
        R"(</mc:AlternateContent></w:r><w:r><w:t>After</w:t></w:r></w:p>)";
    const QString path = writeFile(QStringLiteral("box.docx"), docx(textBox));
    EXPECT_EQ(DocumentReaders::readDOCX(path), QStringLiteral("BeforeBox text\t2024\nAfter\n"));
}

TEST_F(ReadersTest, DocxNamespacesAreResolvedWhateverTheirPrefixes)
{
    const QByteArray word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    const struct {
        const char* name;
        QByteArray part;
        QString text;
    } cases[] = {
        {"default namespace",
         R"(<document xmlns=")" + word + R"("><body><p><r><t>plain</t></r></p></body></document>)", "plain\n"},
        {"another prefix",
         R"(<x:document xmlns:x=")" + word + R"("><x:body><x:p><x:r><x:t>x text</x:t></x:r></x:p></x:body></x:document>)",
         "x text\n"},
        {"strict namespace",
         R"(<w:document xmlns:w="http://purl.oclc.org/ooxml/wordprocessingml/main"><w:body><w:p><w:r><w:t>strict</w:t>)"
         R"(</w:r></w:p></w:body></w:document>)",
         "strict\n"},
        {"prefix bound elsewhere for a while",
         R"(<w:document xmlns:w=")" + word + R"("><w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p>)"
         R"(<w:p xmlns:w="urn:other"><w:r><w:t>foreign</w:t></w:r></w:p>)"
         R"(<w:p><w:r><w:t>kept again</w:t></w:r></w:p></w:body></w:document>)",
         "kept\nkept again\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QStringLiteral("ns.docx"), zipArchive({{"word/document.xml", c.part}}));
        EXPECT_EQ(DocumentReaders::readDOCX(path), c.text);
    }
}

TEST_F(ReadersTest, HostileDocxIsRefusedQuickly)
{
    const auto nested = [](int depth) {
        return QByteArray("<x:e xmlns:x=\"urn:x\">").repeated(depth) + "<w:p><w:r><w:t>deep</w:t></w:r></w:p>"
             + QByteArray("</x:e>").repeated(depth);
    };
    const QByteArray laughs = R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa">)"
                              R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>)"
                              R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                              R"(<w:body><w:p><w:r><w:t>&c;</w:t></w:r></w:p></w:body></w:document>)";
    const struct {
        const char* name;
        QByteArray archive;
        QString failure;
    } cases[] = {
        // Tens of megabytes of unclosed elements from a small file.
        {"unclosed", zipArchive({{"word/document.xml", wordDocument(QByteArray("<x>").repeated(10'000'000))}}),
         QStringLiteral("DOCX 正文层级过深，无法读取")},
        {"too deep", docx(nested(DocumentText::maximumDocxNestingDepth)), QStringLiteral("DOCX 正文层级过深，无法读取")},
        {"entities", zipArchive({{"word/document.xml", laughs}}), QStringLiteral("DOCX 正文含有文档类型声明，无法读取")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.archive.size(), 200 * 1024);
        const QString path = writeFile(QStringLiteral("hostile.docx"), c.archive);
        // Processor time, not wall time: a loaded machine must not fail it.
        const qint64 cpuBefore = threadCpuMilliseconds();
        EXPECT_EQ(failureOf([&] { DocumentReaders::readDOCX(path); }), QStringLiteral("读取 hostile.docx 失败：") + c.failure);
        EXPECT_LT(threadCpuMilliseconds() - cpuBefore, 1000);
    }
    // Nesting a little below the bound is read as usual.
    const QString deep = writeFile(QStringLiteral("deep.docx"), docx(nested(DocumentText::maximumDocxNestingDepth - 10)));
    EXPECT_EQ(DocumentReaders::readDOCX(deep), QStringLiteral("deep\n"));
}

// A part whose root declares thousands of namespaces, then a hundred
// thousand elements that switch between a prefix declared first and one
// declared last: resolving a prefix must not walk the declarations.
TEST_F(ReadersTest, DocxWithManyNamespaceDeclarationsIsReadQuickly)
{
    // 140 KB on disk; reading it walked 40,000 declarations for most
    // elements and took 12 s, now a fraction of one.
    constexpr int declarations = 40000;
    constexpr int paragraphs = 200000;
    QByteArray part = R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    for (int i = 0; i < declarations; ++i)
        part += " xmlns:n" + QByteArray::number(i) + "=\"urn:n" + QByteArray::number(i % 7) + "\"";
    part += "><w:body>"
          + QByteArray("<w:p><w:r><n39999:x/><w:t>x</w:t><n0:y/></w:r></w:p>").repeated(paragraphs)
          + "</w:body></w:document>";
    const QByteArray archive = zipArchive({{"word/document.xml", part}});
    ASSERT_LT(archive.size(), 200 * 1024);
    const QString path = writeFile(QStringLiteral("namespaces.docx"), archive);
    // Processor time, which a busy machine does not stretch as it does the clock.
    const qint64 start = threadCpuMilliseconds();
    const QString text = DocumentReaders::readDOCX(path);
    EXPECT_LT(threadCpuMilliseconds() - start, 3000);
    EXPECT_EQ(text.size(), 2 * paragraphs);
    EXPECT_TRUE(text.startsWith(QStringLiteral("x\nx\n")));
}

// Every reader gives up at once when its read is no longer wanted, before
// the file's library has done its slow part.
TEST_F(ReadersTest, CancelledReadsStopAtOnce)
{
    ReadCancellation cancelled;
    cancelled.cancel();
    const QString image = root() + QStringLiteral("/scan.png");
    ASSERT_TRUE(textImage({QStringLiteral("Machine learning engineer")}, QStringLiteral("DejaVu Sans"), 48).save(image));
    const QString pdf = root() + QStringLiteral("/paper.pdf");
    writePdf(pdf, 12, [](QPdfWriter&, QPainter& painter) { painter.drawText(300, 300, QStringLiteral("Robot arm")); });
    const struct {
        const char* name;
        std::function<QString()> read;
    } cases[] = {
        {"docx", [&] { return DocumentReaders::readDOCX(writeFile(QStringLiteral("a.docx"), docx("<w:p/>")), cancelled); }},
        {"pdf", [&] { return DocumentReaders::readPDF(pdf, cancelled); }},
        {"image", [&] { return DocumentReaders::readImageText(image, cancelled); }},
        {"notebook", [&] { return DocumentReaders::readNotebook(writeFile(QStringLiteral("a.ipynb"), R"({"cells": []})"), cancelled); }},
        {"text", [&] { return DocumentReaders::readPlainText(writeFile(QStringLiteral("a.txt"), "text"), cancelled); }},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.read(), DocumentReadCancelled) << c.name;
}

// Cancelled once recognition is well under way, text recognition stops
// within a word instead of finishing the page. The page is read whole first,
// after a read that pays the process's one-time costs:
// decoding it, loading the three languages' models and finding its lines take
// well under 60 % of that, so cancelling at 60 % falls within recognition, in
// a build with sanitizers (where everything takes longer, in other shares) as
// in one without. Processor time, which a busy machine does not stretch as it
// does the clock.
TEST_F(ReadersTest, TextRecognitionStopsWhenCancelled)
{
    QStringList lines;
    for (int i = 0; i < 96; ++i)
        lines << QStringLiteral("Line %1 of the robotics thesis defence notes").arg(i);
    const QString path = root() + QStringLiteral("/long.png");
    ASSERT_TRUE(textImage(lines, QStringLiteral("DejaVu Sans"), 48).save(path));
    struct Read {
        bool cancelled = false;
        qint64 cpuAtCancel = 0;
        qint64 cpuAtEnd = 0;
    };
    // Reads the page on a thread of its own, cancelled once that thread has
    // spent `cancelAt` milliseconds of processor time.
    const auto read = [&](qint64 cancelAt) {
        ReadCancellation cancel;
        std::atomic<bool> ended{false};
        Read result;
        std::thread reading([&] {
            try {
                DocumentReaders::readImageText(path, cancel);
            } catch (const DocumentReadCancelled&) {
                result.cancelled = true;
            }
            result.cpuAtEnd = threadCpuMilliseconds();
            ended = true;
        });
        clockid_t clock{};
        EXPECT_EQ(pthread_getcpuclockid(reading.native_handle(), &clock), 0);
        const auto cpuMilliseconds = [&] {
            timespec now{};
            clock_gettime(clock, &now);
            return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        };
        // The wait helper pauses between looks: a spinning watcher would take
        // a core from the reading on a loaded machine. A sanitized read on a
        // loaded machine takes minutes: only the test's own time limit bounds it.
        EXPECT_TRUE(spinUntil([&] { return ended || cpuMilliseconds() >= cancelAt; }, 600000));
        result.cpuAtCancel = cpuMilliseconds();
        cancel.cancel();
        reading.join();
        return result;
    };
    // The process's first read pays one-time costs: the reader module and its
    // libraries are loaded, and the first models' setup takes three times as
    // long as later ones. Measured with them, the whole is seconds too long
    // and 60 % of it can lie beyond the end of the cancelled read.
    ASSERT_FALSE(read(std::numeric_limits<qint64>::max()).cancelled);
    // On cores shared with busy processes the same read costs up to half as
    // much processor time again, so a cancel timed from the read before can
    // come after the page is done. Such a try shows nothing about cancelling:
    // it is made again, timed from a fresh whole read.
    Read whole;
    Read cancelled;
    for (int attempt = 0; attempt < 3 && !cancelled.cancelled; ++attempt) {
        whole = read(std::numeric_limits<qint64>::max());
        ASSERT_FALSE(whole.cancelled);
        cancelled = read(whole.cpuAtEnd * 6 / 10);
    }
    ASSERT_TRUE(cancelled.cancelled) << "the page was read before it could be cancelled, three times";
    // Finishing the page would take 40 % of the whole.
    EXPECT_LT(cancelled.cpuAtEnd - cancelled.cpuAtCancel, whole.cpuAtEnd / 8)
        << "the whole page took " << whole.cpuAtEnd << " ms, cancelled at " << cancelled.cpuAtCancel << " ms";
}

TEST_F(ReadersTest, DocxThatUnpacksBeyondFiftyMegabytesIsRefused)
{
    // A few hundred kilobytes on disk; the bytes actually unpacked are counted.
    const QByteArray huge = wordDocument("<w:p><w:r><w:t>" + QByteArray(DocumentText::maximumDocxPartBytes + 1, ' ') + "</w:t></w:r></w:p>");
    const QByteArray archive = zipArchive({{"word/document.xml", huge}});
    ASSERT_LT(archive.size(), 1024 * 1024);
    const QString path = writeFile(QStringLiteral("bomb.docx"), archive);
    EXPECT_EQ(failureOf([&] { DocumentReaders::readDOCX(path); }),
              QStringLiteral("读取 bomb.docx 失败：DOCX 正文解压后超过 50 MB，无法读取"));
}

TEST_F(ReadersTest, NotebookCells)
{
    const QString path = writeFile(QStringLiteral("analysis.ipynb"), R"nb({
        "cells": [
            {"cell_type": "markdown", "metadata": {}, "source": ["# Title\n", "Some notes"]},
            {"cell_type": "code", "source": ["print(1)"], "outputs": [{"text": "1"}]},
            {"cell_type": "raw", "source": "one string\nsource"},
            {"cell_type": "code", "source": []}
        ],
        "metadata": {}, "nbformat": 4})nb");
    EXPECT_EQ(DocumentReaders::readNotebook(path),
              QStringLiteral("[Markdown]\n# Title\nSome notes\n\n[Code]\nprint(1)\n\n[Code]\none string\nsource\n\n[Code]\n"));
    const QString empty = writeFile(QStringLiteral("empty.ipynb"), R"({"cells": []})");
    EXPECT_EQ(DocumentReaders::readNotebook(empty), QString());
}

TEST_F(ReadersTest, NotebookDecodingFailuresNameTheFile)
{
    const QString wrongType = writeFile(QStringLiteral("bad.ipynb"), R"({"cells": [{"cell_type": "code", "source": 3}]})");
    EXPECT_EQ(failureOf([&] { DocumentReaders::readNotebook(wrongType); }),
              QStringLiteral("读取 bad.ipynb 失败：不是有效的 Jupyter 笔记本"));
    const QString noCells = writeFile(QStringLiteral("nocells.ipynb"), R"({"worksheets": []})");
    EXPECT_EQ(failureOf([&] { DocumentReaders::readNotebook(noCells); }),
              QStringLiteral("读取 nocells.ipynb 失败：不是有效的 Jupyter 笔记本"));
    EXPECT_EQ(failureOf([&] { DocumentReaders::readNotebook(root() + "/missing.ipynb"); }),
              QStringLiteral("读取 missing.ipynb 失败：无法读取文件"));
}

TEST_F(ReadersTest, PlainTextEncodings)
{
    const QString text = QStringLiteral("项目描述：机器人手臂\nRobot arm");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    EXPECT_EQ(DocumentReaders::readPlainText(writeFile(QStringLiteral("utf16.txt"), utf16.encode(text))), text);
    QStringEncoder gb18030("GB18030");
    ASSERT_TRUE(gb18030.isValid());
    EXPECT_EQ(DocumentReaders::readPlainText(writeFile(QStringLiteral("gb.txt"), gb18030.encode(text))), text);
}

TEST_F(ReadersTest, OcrReadsEnglishLinesInOrder)
{
    const QString path = root() + QStringLiteral("/scan.png");
    ASSERT_TRUE(textImage({QStringLiteral("Machine learning engineer"), QStringLiteral("Paris, France 2024")},
                          QStringLiteral("DejaVu Sans"), 48)
                    .save(path));
    EXPECT_EQ(DocumentReaders::readImageText(path), QStringLiteral("Machine learning engineer\nParis, France 2024"));
}

TEST_F(ReadersTest, OcrReadsChinese)
{
    const QString path = root() + QStringLiteral("/简历.png");
    ASSERT_TRUE(textImage({QStringLiteral("自然语言处理研究")}, QStringLiteral("WenQuanYi Micro Hei"), 32).save(path));
    EXPECT_EQ(DocumentReaders::readImageText(path), QStringLiteral("自然语言处理研究"));
}

TEST_F(ReadersTest, WebpAndUndecodableImages)
{
    if (!QImageWriter::supportedImageFormats().contains("webp"))
        GTEST_SKIP() << "no webp image plugin";
    const QString path = root() + QStringLiteral("/photo.webp");
    QImageWriter writer(path, "webp");
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(textImage({QStringLiteral("Quillorbit notes")}, QStringLiteral("DejaVu Sans"), 48)));
    EXPECT_EQ(DocumentReaders::readImageText(path), QStringLiteral("Quillorbit notes"));

    const QString junk = writeFile(QStringLiteral("junk.heic"), "not an image");
    EXPECT_EQ(failureOf([&] { DocumentReaders::readImageText(junk); }),
              QStringLiteral("读取 junk.heic 失败：图片 OCR 失败：无法解码图片"));
}

TEST_F(ReadersTest, HeicThroughLibheif)
{
    QImage photo(1000, 230, QImage::Format_RGB32); // HEIC has no transparency here
    photo.fill(Qt::white);
    QPainter(&photo).drawImage(0, 0, textImage({QStringLiteral("Robotics thesis")}, QStringLiteral("DejaVu Sans"), 48));
    const QByteArray heic = heicOf(photo);
    if (heic.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder to make the fixture";
    const QString path = writeFile(QStringLiteral("IMG_0001.HEIC"), heic);
    EXPECT_EQ(DocumentReaders::readImageText(path), QStringLiteral("Robotics thesis"));
}

namespace {

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage smallImage()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Small files whose headers claim a huge image: decoding must not even start.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = encoded(smallImage(), "PNG");
    qToBigEndian(width, png.data() + 16); // IHDR's data follows the signature, length and type
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32Of(png.mid(12, 17)), png.data() + 29);
    return png;
}

QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpeg = encoded(smallImage(), "JPEG");
    const qsizetype frame = jpeg.indexOf("\xFF\xC0"); // baseline frame header
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

QByteArray heicClaiming(quint32 width, quint32 height)
{
    QByteArray heic = heicOf(smallImage());
    if (heic.isEmpty())
        return heic;
    // Every image spatial extents property (one for the coded frame, one
    // for the picture), past version and flags.
    for (qsizetype property = heic.indexOf("ispe"); property >= 0; property = heic.indexOf("ispe", property + 1)) {
        qToBigEndian(width, heic.data() + property + 8);
        qToBigEndian(height, heic.data() + property + 12);
    }
    return heic;
}

} // namespace

TEST_F(ReadersTest, ImagesBeyondThePixelBoundAreRefusedBeforeDecoding)
{
    const struct {
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"huge.png", pngClaiming(20000, 20000)},
        {"huge.jpg", jpegClaiming(30000, 30000)},
        {"huge.heic", heicClaiming(16000, 16000)},
        // What decoding it takes is past any number a qint64 holds.
        {"endless.heic", heicClaiming(0xFFFFFFFF, 0xFFFFFFFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.bytes.isEmpty()) {
            ADD_FAILURE() << "libheif has no HEVC encoder to make the fixture";
            continue;
        }
        const QString path = writeFile(QString::fromLatin1(c.file), c.bytes);
        const qint64 cpuBefore = threadCpuMilliseconds();
        EXPECT_EQ(failureOf([&] { DocumentReaders::readImageText(path); }),
                  QStringLiteral("读取 ") + QLatin1String(c.file) + QStringLiteral(" 失败：图片 OCR 失败：图片尺寸过大"));
        EXPECT_LT(threadCpuMilliseconds() - cpuBefore, 1000);
    }
}

// A HEIC that declares 1000 × 1000 while its picture is coded at
// 16000 × 16000: the decoder would allocate the coded size (gigabytes), so
// the file is refused from its boxes alone, before any decoding.
TEST_F(ReadersTest, HeicCodedLargerThanItDeclaresIsRefusedWithoutDecoding)
{
    const QByteArray small = heicOf(smallImage());
    if (small.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder to make the fixture";
    const QString path = writeFile(QStringLiteral("liar.heic"), heicCodedAt(small, QSize(1000, 1000), 16000, 16000));
    QString failure;
    const double growth = PeakMemory::peakGrowthMegabytes([&] { failure = failureOf([&] { DocumentReaders::readImageText(path); }); });
    EXPECT_EQ(failure, QStringLiteral("读取 liar.heic 失败：图片 OCR 失败：图片尺寸过大"));
    EXPECT_LT(growth, 64.0);
    // Coded at its declared size, the same file is read.
    const QString honest = writeFile(QStringLiteral("honest.heic"), heicCodedAt(small, QSize(64, 48), 64, 48));
    EXPECT_EQ(DocumentText::normalizeText(DocumentReaders::readImageText(honest)), QString());
}

// A phone's photo: one picture of 24 megapixels whose parameter set declares
// the reference pictures of a video, which a still image never fills. It was
// refused as too large; it is read within the memory it is accounted.
TEST_F(ReadersTest, HonestTwentyFourMegapixelHeicIsRead)
{
    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(Qt::white);
    QPainter(&photo).drawImage(200, 200, textImage({QStringLiteral("Robotics thesis")}, QStringLiteral("DejaVu Sans"), 120));
    const QByteArray heic = heicOf(photo);
    if (heic.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder to make the fixture";
    const QString path = writeFile(QStringLiteral("IMG_2024.HEIC"), heicCodedAt(heic, QSize(6000, 4000), 6000, 4000, 6));
    QString text;
    [[maybe_unused]] const double growth =
        PeakMemory::peakGrowthMegabytes([&] { text = DocumentReaders::readImageText(path); });
    EXPECT_EQ(text, QStringLiteral("Robotics thesis"));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(growth * 1024 * 1024, double(DocumentText::imageMemoryBudgetBytes)) << growth << " MB";
#endif
}

// PNG and JPEG are decoded row by row into the smaller grey image the
// recogniser reads: every kind of PNG (16 bits a channel, interlaced, a
// palette with transparency) and a progressive JPEG read as well as before.
TEST_F(ReadersTest, PngAndJpegVariantsAreReadRowByRow)
{
    const QImage page = textImage({QStringLiteral("Robotics thesis defence")}, QStringLiteral("DejaVu Sans"), 48);
    const QImage flat = [&] {
        QImage white(page.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        QPainter(&white).drawImage(0, 0, page);
        return white;
    }();
    const auto rows = [&](int y, std::vector<png_uint_16>& samples, int depth) {
        const auto* line = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        const int scale = depth == 16 ? 257 : 1;
        for (int x = 0; x < flat.width(); ++x) {
            samples[size_t(3 * x)] = png_uint_16(qRed(line[x]) * scale);
            samples[size_t(3 * x + 1)] = png_uint_16(qGreen(line[x]) * scale);
            samples[size_t(3 * x + 2)] = png_uint_16(qBlue(line[x]) * scale);
        }
    };
    const QString wide = root() + QStringLiteral("/wide.png");
    ASSERT_TRUE(writeLargePng(wide, flat.width(), flat.height(), 16, [&](int y, auto& s) { rows(y, s, 16); }));
    const QString interlaced = root() + QStringLiteral("/interlaced.png");
    ASSERT_TRUE(writeLargePng(interlaced, flat.width(), flat.height(), 8, [&](int y, auto& s) { rows(y, s, 8); }, true));
    const QString palette = root() + QStringLiteral("/palette.png");
    ASSERT_TRUE(page.convertToFormat(QImage::Format_Indexed8).save(palette));
    const QString progressive = root() + QStringLiteral("/progressive.jpg");
    {
        QImageWriter writer(progressive, "jpeg");
        writer.setQuality(95);
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(flat));
    }
    for (const QString& path : {wide, interlaced, palette, progressive})
        EXPECT_EQ(DocumentReaders::readImageText(path), QStringLiteral("Robotics thesis defence")) << path.toStdString();
}

TEST_F(ReadersTest, BigPhotosAndScansAreReadScaledDown)
{
    // A 48-megapixel colour photo and a 600-dpi A4 colour scan: both beyond
    // what Qt allocates for one image unless told otherwise.
    const struct {
        const char* file;
        QSize size;
        const char* format;
    } cases[] = {
        {"photo.jpg", QSize(8000, 6000), "JPEG"},
        {"scan.png", QSize(4960, 7016), "PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(160);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(300, 1000, QStringLiteral("Robotics thesis defence"));
        }
        const QString path = writeFile(QString::fromLatin1(c.file), encoded(image, c.format));
        image = QImage();
        EXPECT_EQ(DocumentReaders::readImageText(path), QStringLiteral("Robotics thesis defence"));
    }
}

TEST_F(ReadersTest, BlankImageGivesNoText)
{
    const QString path = root() + QStringLiteral("/blank.jpg");
    QImage blank(600, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(path));
    EXPECT_EQ(DocumentText::normalizeText(DocumentReaders::readImageText(path)), QString());
}

// Fonts and painting on images and PDF need a GUI application (offscreen).
int main(int argc, char** argv)
{
    writeOutputLineByLine();
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
