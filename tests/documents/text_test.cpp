#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"

#include "PeakMemory.h"
#include "TempAppPaths.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using DocumentText::TextObservation;

namespace {

struct NormalizeCase {
    const char* name;
    QString input;
    QString expected;
};

QString u(const char16_t* text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(DocumentTextNormalize, Table)
{
    const NormalizeCase cases[] = {
        {"trims spaces and tabs on every line", u(u"  one \t\n\t two  \n three"), u(u"one\ntwo\nthree")},
        {"CRLF is one break, lone CRs are one each", u(u"a\r\nb\r\rc"), u(u"a\nb\n\nc")},
        {"blank lines inside survive", u(u"a\n\n\n\nb"), u(u"a\n\n\n\nb")},
        {"a line separator inside a line stays", u(u"a\u2028b"), u(u"a\u2028b")},
        {"a line separator at the end goes", u(u"ab\u2028"), u(u"ab")},
        {"no-break and ideographic spaces trimmed per line", u(u"\u00a0x\u3000\ny"), u(u"x\ny")},
        {"form feed stays inside a line", u(u"a\fb"), u(u"a\fb")},
        {"only white space", u(u" \t\r\n \n\t"), QString()},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentText::normalizeText(c.input), c.expected) << c.name;
}

TEST(DocumentTextDecode, Encodings)
{
    const QString chinese = u(u"简历：张伟，机器学习");
    EXPECT_EQ(DocumentText::decodePlainText("plain ascii"), QStringLiteral("plain ascii"));
    EXPECT_EQ(DocumentText::decodePlainText(chinese.toUtf8()), chinese);
    // A UTF-8 byte-order mark is dropped.
    EXPECT_EQ(DocumentText::decodePlainText(QByteArray("\xEF\xBB\xBF") + chinese.toUtf8()), chinese);

    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    EXPECT_EQ(DocumentText::decodePlainText(le.encode(chinese)), chinese);
    QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    EXPECT_EQ(DocumentText::decodePlainText(be.encode(chinese)), chinese);

    // GB18030 without any mark: our users' legacy Chinese files.
    const QByteArray gb("\xBC\xF2\xC0\xFA\xA3\xBA\xD5\xC5\xCE\xB0\xA3\xAC\xBB\xFA\xC6\xF7\xD1\xA7\xCF\xB0");
    EXPECT_EQ(DocumentText::decodePlainText(gb), chinese);
}

// Without a byte-order mark every candidate decoding is read and the one
// that reads as text wins: Western text in Windows-1252 is not Chinese, and
// UTF-16 is not UTF-8 with a NUL in every other place.
TEST(DocumentTextDecode, UnmarkedBytesAreReadInTheEncodingThatReadsAsText)
{
    QStringEncoder western("windows-1252");
    QStringEncoder gb18030("GB18030");
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    QStringEncoder korean("EUC-KR");
    QStringEncoder japanese("EUC-JP");
    ASSERT_TRUE(western.isValid() && gb18030.isValid() && korean.isValid() && japanese.isValid());
    const struct {
        const char* name;
        QStringEncoder& encoder;
        QString text;
    } cases[] = {
        // Every accented letter here is followed by a letter, so all of them
        // are valid GB18030 as well: "informa玢o".
        {"Portuguese", western, u(u"Sistemas de informação e computação")},
        {"French", western, u(u"Master en génie informatique, École Polytechnique de Montréal")},
        {"German", western, u(u"München, Universität Stuttgart\nFähigkeiten: Größenordnung")},
        {"Spanish", western, u(u"Señora Muñoz, Málaga")},
        {"Western quotes", western, u(u"“Déjà vu” – naïve café, 20 €")},
        {"Chinese", gb18030, u(u"项目描述：机器人手臂，基于深度学习的轨迹规划。")},
        {"Chinese with Latin words", gb18030, u(u"2024年 GPA 3.8，熟悉 Python/C++ 与 ROS")},
        {"Latin words without spaces", gb18030, u(u"用Python和C++开发")},
        {"traditional characters", gb18030, u(u"我們的項目描述：機器人手臂，基於深度學習的軌跡規劃")},
        // A character outside GBK takes four bytes.
        {"beyond GBK", gb18030, u(u"姓名：张𠀀，研究方向为自然语言处理与机器翻译，导师为李教授")},
        {"Chinese with spaces", gb18030, u(u"姓名 张三 年龄 二十 专业 计算机")},
        // Korean and Japanese bytes are valid GB18030 too, everyday characters
        // even: read as Chinese they were garbled.
        {"Korean", korean, u(u"김민수의 이력서: 서울대학교 컴퓨터공학과 졸업, 기계 학습 연구")},
        {"Japanese", japanese, u(u"田中太郎の履歴書：東京大学で機械学習を研究しました。")},
        {"UTF-16 little endian", le, u(u"café au lait\nRobot arm")},
        {"UTF-16 big endian", be, u(u"café au lait\nRobot arm")},
        {"UTF-16 Chinese", le, u(u"简历：张伟，机器学习，Robotics")},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = c.encoder.encode(c.text);
        EXPECT_EQ(DocumentText::decodePlainText(bytes), c.text) << c.name;
    }
}

TEST(DocumentTextDecode, RefusedWhereNoEncodingReadsAsText)
{
    QStringEncoder le(QStringConverter::Utf16LE);
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise += char((i * 7919 + (i >> 3) * 104729) & 0xFF);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"binary", noise},
        {"PNG header", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x40", 20)},
        {"UTF-8 with NUL characters", QByteArray("text\0with\0nul", 13)},
        {"UTF-16 of an odd length", le.encode(QStringLiteral("abc")) + 'x'},
        {"odd length behind a UTF-16 mark", QByteArray("\xFF\xFE\x41\x00\xFF", 5)},
        {"control characters", QByteArray("\x01\x02\x03\x04 report \x05\x06")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentText::decodePlainText(c.bytes), std::nullopt) << c.name;
}

TEST(DocumentReadingOrder, RowsThenLeftToRight)
{
    // Same row within 0.02: left to right, whatever the list order.
    auto ordered = DocumentText::inReadingOrder({{"right", 0.6, 0.500, 0.1, 0.02}, {"left", 0.1, 0.515, 0.1, 0.02}});
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].text, QStringLiteral("left"));
    // 0.03 apart: top to bottom, whatever the horizontal positions.
    ordered = DocumentText::inReadingOrder({{"lower", 0.1, 0.50, 0.1, 0.02}, {"upper", 0.6, 0.53, 0.1, 0.02}});
    EXPECT_EQ(ordered[0].text, QStringLiteral("upper"));
}

TEST(DocumentReadingOrder, ChainOfSmallStepsIsWellDefined)
{
    // Each centre within 0.02 of the next, the ends 0.045 apart: the pairwise
    // rule is not transitive here. Rows are anchored on their highest member,
    // so every input order gives the same reading order.
    std::vector<TextObservation> chain{{"a", 0.7, 0.545, 0.1, 0.0},
                                       {"b", 0.4, 0.530, 0.1, 0.0},
                                       {"c", 0.1, 0.515, 0.1, 0.0},
                                       {"d", 0.5, 0.500, 0.1, 0.0}};
    std::vector<QString> first;
    std::sort(chain.begin(), chain.end(), [](const auto& l, const auto& r) { return l.text < r.text; });
    do {
        std::vector<QString> texts;
        for (const auto& o : DocumentText::inReadingOrder(chain))
            texts.push_back(o.text);
        if (first.empty())
            first = texts;
        EXPECT_EQ(texts, first);
    } while (std::next_permutation(chain.begin(), chain.end(), [](const auto& l, const auto& r) { return l.text < r.text; }));
    // Row one: a and b (within 0.02 of a); row two: c and d.
    EXPECT_EQ(first, (std::vector<QString>{"b", "a", "c", "d"}));
}

class PlainTextReaderTest : public TempAppPathsTest {};

TEST_F(PlainTextReaderTest, FailsWithTheEncodingReason)
{
    const QString path = writeFile(QStringLiteral("data.txt"), QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10));
    try {
        DocumentReaders::readPlainText(path);
        FAIL() << "binary data decoded";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("读取 data.txt 失败：无法识别文本编码"));
    }
}

// A name that is not UTF-8 (a zip from a Chinese Windows machine unpacked
// as GBK) reaches the reader with U+FFFD for its bytes, as Qt decodes it: the
// file is read by its bytes on disk; two names that read alike are refused
// with the reason.
TEST_F(PlainTextReaderTest, AFileNamedInGbkIsRead)
{
    // "资料/简历.txt" in GBK.
    const QByteArray folder = QFile::encodeName(root()) + "/\xD7\xCA\xC1\xCF";
    const QByteArray file = folder + "/\xBC\xF2\xC0\xFA.txt";
    const QByteArray other = folder + "/\xBC\xF2\xC0\xFB.txt";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Qt's own removal skips names it cannot decode.
    const auto removal = qScopeGuard([&] {
        ::unlink(file.constData());
        ::unlink(other.constData());
        ::rmdir(folder.constData());
    });
    const auto write = [](const QByteArray& nativeName, const QByteArray& contents) {
        const int fd = ::open(nativeName.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    };
    write(file, QStringLiteral("机器人手臂").toUtf8());
    const QString path = QFile::decodeName(file);
    ASSERT_TRUE(path.contains(QChar(0xFFFD)));
    EXPECT_EQ(DocumentReaders::readPlainText(path), QStringLiteral("机器人手臂"));

    write(other, QByteArray("other"));
    ASSERT_EQ(QFile::decodeName(other), path);
    try {
        DocumentReaders::readPlainText(path);
        FAIL() << "one of two files read";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("文件名的编码无法识别，请将文件重命名后再试"));
    }
}

// Huge files are refused from their size, before a byte is read: a plain
// text past the bytes that can hold the text kept, any other file past 100 MB.
TEST_F(PlainTextReaderTest, HugeFilesAreRefusedWithoutReadingThem)
{
    const struct {
        const char* name;
        qint64 size;
        QString (*read)(const QString&, const ReadCancellation&);
        QString reason;
    } cases[] = {
        {"huge.txt", 2LL * 1024 * 1024 * 1024, &DocumentReaders::readPlainText,
         QStringLiteral("提取的文本超过 500 万字，无法读取")},
        {"long.txt", DocumentText::maximumPlainTextBytes + 1, &DocumentReaders::readPlainText,
         QStringLiteral("提取的文本超过 500 万字，无法读取")},
        {"huge.ipynb", 2LL * 1024 * 1024 * 1024, &DocumentReaders::readNotebook,
         QStringLiteral("文件超过 100 MB，无法读取")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root() + QLatin1Char('/') + QLatin1String(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.size)); // sparse: quick to make
        file.close();
        QString failure;
        const double growth = PeakMemory::peakGrowthMegabytes([&] {
            try {
                c.read(path, ReadCancellation::never());
            } catch (const DocumentImportError& error) {
                EXPECT_EQ(error.kind(), DocumentImportError::Kind::extractionFailed);
                failure = error.errorDescription();
            }
        });
        EXPECT_EQ(failure, QStringLiteral("读取 ") + QLatin1String(c.name) + QStringLiteral(" 失败：") + c.reason);
        EXPECT_LT(growth, 8.0);
    }
}

// A text of short lines costs a few times its size to read and normalise,
// not a string per line; one longer than the text kept is refused.
TEST_F(PlainTextReaderTest, ShortLinesCostAFewTimesTheirSize)
{
    const qsizetype lines = DocumentText::maximumTextLength / 2 - 10;
    const QString kept = writeFile(QStringLiteral("lines.csv"), QByteArray("a\n").repeated(lines));
    QString text;
    const double growth = PeakMemory::peakGrowthMegabytes(
        [&] { text = DocumentText::normalizeText(DocumentReaders::readPlainText(kept)); });
    EXPECT_EQ(text.size(), 2 * lines - 1);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed memory back: its peak measures that.
    (void)growth;
#else
    EXPECT_LT(growth, 48.0) << "a text of " << text.size() << " units";
#endif

    const QString refused = writeFile(QStringLiteral("more.csv"), QByteArray("a\n").repeated(lines + 20));
    try {
        DocumentReaders::readPlainText(refused);
        FAIL() << "a text past the bound was read";
    } catch (const DocumentImportError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("读取 more.csv 失败：提取的文本超过 500 万字，无法读取"));
    }
}
