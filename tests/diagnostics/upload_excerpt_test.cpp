/*
 * Checks how the tail of a log is turned into the excerpt meant for upload. The plain tests call
 * uploadExcerptFromTail on bytes built in memory, while the fixture's tests go through
 * RuntimeDebugLogger and a real file, where the tail is first cut by bytes. Blank lines are
 * dropped, private text is redacted and the last lines are kept; if one of them signals an error,
 * it is repeated with its neighbours under a heading ahead of the recent context. A log with
 * nothing but blanks gives nullopt.
 */
#include "diagnostics/LogRedaction.h"
#include "diagnostics/RuntimeDebugLogger.h"

#include "TempAppPaths.h"

#include <gtest/gtest.h>

using LogRedaction::uploadExcerptFromTail;

namespace {

// Lines are numbered from 0 to count - 1, and each ends in a line feed. The default errorAt of -1
// matches no index, so no line reports a failure.
QByteArray logLines(int count, int errorAt = -1)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i == errorAt)
            out += QByteArray("[t] [auth] login failed n=") + QByteArray::number(i) + "\n";
        else
            out += QByteArray("[t] [app] step n=") + QByteArray::number(i) + "\n";
    }
    return out;
}

// Both ends are included, and there is no final line feed, as in the excerpt itself.
QString expectedLines(int from, int to, int errorAt = -1)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines.append(i == errorAt ? QStringLiteral("[t] [auth] login failed n=%1").arg(i)
                                  : QStringLiteral("[t] [app] step n=%1").arg(i));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(UploadExcerpt, WithoutSignalsTheLastFiftyLinesPlain)
{
    EXPECT_EQ(uploadExcerptFromTail(logLines(10), 50), expectedLines(0, 9));
    EXPECT_EQ(uploadExcerptFromTail(logLines(80), 50), expectedLines(30, 79));
}

TEST(UploadExcerpt, ErrorLineLeadsWithContext)
{
    // The error at 90 brings two lines on either side, 88 to 92. The context below still holds the
    // full last fifty, 50 to 99, so those five lines appear twice.
    const QString expected = QStringLiteral("关键错误日志:\n") + expectedLines(88, 92, 90) + QStringLiteral("\n\n最近运行上下文:\n")
        + expectedLines(50, 99, 90);
    EXPECT_EQ(uploadExcerptFromTail(logLines(100, 90), 50), expected);
    // An error older than the recent fifty lines is not considered.
    EXPECT_EQ(uploadExcerptFromTail(logLines(100, 20), 50), expectedLines(50, 99));
}

TEST(UploadExcerpt, GapMarkerAndTwentyFourLineCap)
{
    QByteArray log;
    // The last fifty lines are 10 to 59, with errors at 12, 16 and so on up to 56. With two
    // neighbours each they cover 10 to 58 without a gap, 49 lines, of which the cap keeps the
    // latest 24: 35 to 58.
    for (int i = 0; i < 60; ++i)
        log += (i % 4 == 0 ? QByteArray("e error ") : QByteArray("ok ")) + QByteArray::number(i) + "\n";
    const QString result = *uploadExcerptFromTail(log, 50);
    const QStringList parts = result.split(QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 2);
    const QStringList focused = parts[0].split(QLatin1Char('\n'));
    EXPECT_EQ(focused.first(), QStringLiteral("关键错误日志:"));
    EXPECT_EQ(focused.size(), 25); // heading + 24 unbroken lines
    EXPECT_EQ(focused[1], QStringLiteral("ok 35"));
    EXPECT_EQ(focused.last(), QStringLiteral("ok 58"));
    const QStringList recent = parts[1].split(QLatin1Char('\n'));
    EXPECT_EQ(recent.size(), 51);
    EXPECT_EQ(recent[1], QStringLiteral("ok 10"));

    // The signals at indexes 3 and 12 give the groups 1 to 5 and 10 to 13, the second cut short by
    // the end of the log; "..." stands for the lines between.
    const QByteArray twoGroups = "a\nb\nc\nx failed\nd\ne\nf\ng\nh\ni\nj\nk\nunreachable y\nl\n";
    EXPECT_EQ(*uploadExcerptFromTail(twoGroups, 50),
              QStringLiteral("关键错误日志:\nb\nc\nx failed\nd\ne\n...\nj\nk\nunreachable y\nl\n\n最近运行上下文:\n")
                  + QString::fromUtf8(twoGroups).trimmed());
}

TEST(UploadExcerpt, RedactsAndDropsBlankLines)
{
    // The carriage return and the leading vertical tab are stripped as well, and a line of spaces
    // counts as blank.
    const QByteArray log = "[t] [feedback] from Student@Uni.EDU ok\r\n   \n\x0b"
                           "[t] [answer] question=为什么 answer=因为 len=2\n\n";
    EXPECT_EQ(uploadExcerptFromTail(log, 50),
              QStringLiteral("[t] [feedback] from [REDACTED_EMAIL] ok\n"
                             "[t] [answer] question=[REDACTED_TEXT] answer=[REDACTED_TEXT] len=2"));
    EXPECT_EQ(uploadExcerptFromTail(" \n\t\r\n\n", 50), std::nullopt);
    EXPECT_EQ(uploadExcerptFromTail("", 50), std::nullopt);
}

class UploadExcerptFile : public TempAppPathsTest {
protected:
    QString logPath() const { return paths().logFile(QStringLiteral("runtime-debug.log")); }
};

TEST_F(UploadExcerptFile, CutMultibyteCharacterBecomesReplacement)
{
    RuntimeDebugLogger logger(logPath());
    // "中" is three bytes; a tail of 5 bytes cuts it after its first byte.
    writeFile(QStringLiteral("state/Quillorbit/logs/runtime-debug.log"), QByteArray("x\n中ab\n"));
    // The last 5 of the 8 bytes are the two remaining bytes of the character, "ab" and the line
    // feed. Neither byte is valid alone, so each becomes U+FFFD.
    EXPECT_EQ(logger.remoteUploadExcerpt(5, 50).result(), QString(QChar(0xFFFD)) + QString(QChar(0xFFFD)) + "ab");
    EXPECT_EQ(logger.remoteUploadExcerpt().result(), QStringLiteral("x\n中ab"));
}

TEST_F(UploadExcerptFile, MissingOrEmptyLogGivesNothing)
{
    RuntimeDebugLogger logger(logPath());
    EXPECT_EQ(logger.remoteUploadExcerpt().result(), std::nullopt);
    // Moves from a missing log to an existing but empty one; both must give nullopt.
    logger.reset().waitForFinished();
    EXPECT_EQ(logger.remoteUploadExcerpt().result(), std::nullopt);
}

TEST_F(UploadExcerptFile, ReadsOnlyTheTail)
{
    RuntimeDebugLogger logger(logPath());
    // The text added below is 27 bytes, so the default tail of 12000 bytes starts inside this run,
    // with 11973 of its letters.
    QByteArray log(20000, 'a');
    log += "\nfirst tail line\nlast line\n";
    writeFile(QStringLiteral("state/Quillorbit/logs/runtime-debug.log"), log);
    const QString excerpt = *logger.remoteUploadExcerpt().result();
    EXPECT_TRUE(excerpt.endsWith(QStringLiteral("\nfirst tail line\nlast line")));
    EXPECT_EQ(excerpt.toUtf8().size(), 12000 - 1); // the final line feed is dropped
}
