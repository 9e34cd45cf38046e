/*
 * Runs the runtime logger and the startup trace against real files and checks what ends up on
 * disk. Most tests build their own RuntimeDebugLogger on the fixture's log path, queue work with
 * log, post, reset or exportCopy, and wait on the returned future or on drain before reading back,
 * since a read made earlier could miss queued lines. Startup trace calls need no such wait: their
 * text is in the file on return. The cases cover line format and redaction, order across threads
 * and resets, failing writes, symbolic links, permissions, and how often the writer is woken.
 */
#include "diagnostics/DebugLog.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "diagnostics/StartupTrace.h"
#include "core/AtomicFile.h"

#include "TempAppPaths.h"
#include "TestPatience.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <thread>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The trailing space belongs to the match, so its captured length is the whole prefix:
// `[2024-01-02T03:04:05.678Z] ` is 27 characters, and the text after it starts with the category.
const QRegularExpression timeStamp(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] )"));

class RuntimeLog : public TempAppPathsTest {
protected:
    QString logPath() const { return paths().logFile(QStringLiteral("runtime-debug.log")); }
    QStringList fileLines() const
    {
        QString text = QString::fromUtf8(readFile(logPath()));
        // A log that is not empty must end in a line feed. Chopping that one feed before the split
        // keeps "a\nb\n" at two lines instead of three; on an empty string chop does nothing.
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QLatin1Char('\n')));
        text.chop(1);
        // Splitting an empty string would give a list holding one empty string, so an empty log is
        // turned into an empty list here and counts as zero lines.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // The line without its time stamp, which must be well formed.
    static QString body(const QString& line)
    {
        const auto match = timeStamp.match(line);
        // A fatal assertion cannot be used in a function that returns a value. Without a match the
        // captured length is 0, so the whole line comes back and the caller's comparison fails
        // too.
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        return line.mid(match.capturedLength());
    }
};

} // namespace

TEST_F(RuntimeLog, LineFormatEscapingAndRedaction)
{
    RuntimeDebugLogger logger(logPath());
    logger.log(QStringLiteral("asr\nraw"), QStringLiteral("one\ntwo\r\nthree")).waitForFinished();
    logger.log(QStringLiteral("app"), QString()).waitForFinished();
    logger.log(QStringLiteral("auth"), QStringLiteral("sent authorization: bearer abc/def=\nnext")).waitForFinished();
    logger.log(QStringLiteral("中文"), QStringLiteral("问题 sk-live-123")).waitForFinished();

    // Checked on the raw bytes because fileLines would split this entry at the line feed in its
    // category.
    const QByteArray raw = readFile(logPath());
    // The category is written as given, line feed included; the message's line feeds are escaped.
    EXPECT_TRUE(raw.contains("] [asr\nraw] one\\ntwo\r\\nthree\n"));
    const QStringList lines = fileLines();
    // Four calls give five lines, as the first category spans two. lines[1] is the rest of that
    // entry and has no time stamp, so it must not be passed to body.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(body(lines[0]), QStringLiteral("[asr"));
    // A null message still leaves the space after the category.
    EXPECT_EQ(body(lines[2]), QStringLiteral("[app] "));
    // The header is rewritten in one fixed spelling, and what follows the token goes with it:
    // neither the escaped line feed nor "next" is left.
    EXPECT_EQ(body(lines[3]), QStringLiteral("[auth] sent Authorization: Bearer [REDACTED]"));
    EXPECT_EQ(body(lines[4]), QStringLiteral("[中文] 问题 sk-[REDACTED]"));
}

TEST_F(RuntimeLog, FolderRemovedWhileRunningIsRecreated)
{
    RuntimeDebugLogger logger(logPath());
    // Waiting puts this line on disk before the folder goes. Were it still queued, it could be
    // written after the removal and the count below would be 2.
    logger.log(QStringLiteral("a"), QStringLiteral("first")).waitForFinished();
    ASSERT_TRUE(QDir(paths().logsDirectory()).removeRecursively());
    logger.post(QStringLiteral("a"), QStringLiteral("second"));
    ASSERT_TRUE(logger.drain(std::chrono::milliseconds(kTestPatienceMs)));
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(body(lines[0]), QStringLiteral("[a] second"));
}

TEST_F(RuntimeLog, FailedAppendKeepsEarlierLines)
{
    RuntimeDebugLogger logger(logPath());
    logger.log(QStringLiteral("a"), QStringLiteral("kept")).waitForFinished();
    // A file-size limit at the current size makes the next append fail, root or not.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error the logger can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit is kept from the copy, so that the old value
    // can be restored without privileges.
    rlimit limited = previous;
    limited.rlim_cur = rlim_t(QFileInfo(logPath()).size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The wait must end before the limit is lifted, or the line might still be written. It also
    // shows that a failed append does not throw out of the future, unlike a failed export.
    logger.log(QStringLiteral("a"), QStringLiteral("lost")).waitForFinished();
    // The limit and the signal handler apply to the whole process, so both are put back before the
    // next append and before any assertion can leave the test.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    logger.log(QStringLiteral("a"), QStringLiteral("after")).waitForFinished();
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(body(lines[0]), QStringLiteral("[a] kept"));
    EXPECT_EQ(body(lines[1]), QStringLiteral("[a] after"));
}

TEST_F(RuntimeLog, ResetThenExportIsEmpty)
{
    RuntimeDebugLogger logger(logPath());
    const QString copy = root() + QStringLiteral("/out/copy.log");
    // No log file yet: an empty copy.
    logger.exportCopy(copy).waitForFinished();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(readFile(copy).isEmpty());

    logger.log(QStringLiteral("a"), QStringLiteral("api_key=123")).waitForFinished();
    logger.exportCopy(copy).waitForFinished();
    // Redaction happens when a line is written, so the copy is byte for byte the log, already
    // redacted.
    EXPECT_EQ(readFile(copy), readFile(logPath()));
    EXPECT_TRUE(readFile(copy).endsWith("[a] api_key=[REDACTED]\n"));

    // A reset leaves an empty log file in place instead of removing it. The export after it
    // replaces the earlier copy, which held a line until then.
    logger.reset().waitForFinished();
    EXPECT_TRUE(QFile::exists(logPath()));
    logger.exportCopy(copy).waitForFinished();
    EXPECT_TRUE(readFile(copy).isEmpty());
}

// A link planted where the logs belong is never written through, and what
// it points to never goes out as the log's excerpt; an export the user aims
// at a link of their own goes where it leads.
TEST_F(RuntimeLog, ALinkPlantedWhereTheLogsBelongIsRefused)
{
    const QString secret = writeFile(QStringLiteral("elsewhere/secret"), "error: a private key\n");
    const QString trace = paths().logFile(QStringLiteral("startup-bootstrap.log"));
    ASSERT_TRUE(QDir().mkpath(paths().logsDirectory()));
    ASSERT_TRUE(QFile::link(secret, logPath()));
    ASSERT_TRUE(QFile::link(secret, trace));
    RuntimeDebugLogger logger(logPath());
    logger.log(QStringLiteral("a"), QStringLiteral("line")).waitForFinished();
    appendStartupBootstrapLog(paths(), QStringLiteral("QuillorbitApp.init"));
    // The linked file holds a line that is not blank, which would yield an excerpt if the link
    // were followed; nullopt shows it was not read.
    EXPECT_EQ(logger.remoteUploadExcerpt(12000, 50).result(), std::nullopt);
    logger.reset().waitForFinished();
    // One comparison covers three writers: the log append, the startup trace, and the reset, which
    // would have emptied the file through the link.
    EXPECT_EQ(readFile(secret), QByteArray("error: a private key\n"));
    EXPECT_TRUE(QFileInfo(logPath()).isSymLink());

    // The same logger recovers once the link is gone: the next line goes to a plain file.
    ASSERT_TRUE(QFile::remove(logPath()));
    logger.log(QStringLiteral("a"), QStringLiteral("exported")).waitForFinished();
    const QString chosen = root() + QStringLiteral("/chosen-link.log");
    const QString target = root() + QStringLiteral("/exports/run.log");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    // The target does not exist yet, only its folder, so the export has to create the file at the
    // far end of the link.
    ASSERT_TRUE(QFile::link(target, chosen));
    logger.exportCopy(chosen).waitForFinished();
    EXPECT_TRUE(readFile(target).endsWith("[a] exported\n"));
}

TEST_F(RuntimeLog, ExportFailureReachesTheCaller)
{
    RuntimeDebugLogger logger(logPath());
    // A regular file stands where the export needs a folder, so the failure does not depend on
    // permissions and happens for root as well.
    writeFile(QStringLiteral("blocker"), "a file, not a folder");
    QFuture<void> done = logger.exportCopy(root() + QStringLiteral("/blocker/copy.log"));
    // The exception is stored in the future and thrown again by waitForFinished, so a caller who
    // never waits would not see it.
    EXPECT_THROW(done.waitForFinished(), FileError);
}

TEST_F(RuntimeLog, AwaitedResetThenLogKeepsOrder)
{
    RuntimeDebugLogger logger(logPath());
    // These lines may still be queued when the reset is requested. The reset must take its place
    // behind them, so that none is written after it.
    for (int i = 0; i < 200; ++i)
        logger.post(QStringLiteral("old"), QStringLiteral("line %1").arg(i));
    // The logger is passed as a parameter because parameters are copied into the coroutine's
    // frame, while captures stay in the lambda object and would dangle if that went away during a
    // suspension.
    auto sessionStart = [](RuntimeDebugLogger* logger) -> QCoro::Task<> {
        co_await logger->reset();
        co_await logger->log(QStringLiteral("session"), QStringLiteral("log reset for new session mode=lecture source=microphone"));
    };
    QCoro::waitFor(sessionStart(&logger));
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(body(lines[0]), QStringLiteral("[session] log reset for new session mode=lecture source=microphone"));
}

TEST_F(RuntimeLog, DebugLogWritesThroughTheSharedLogger)
{
    // The test main points the standard folders at a temporary home.
    const QString expectedPath = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Quillorbit/logs/runtime-debug.log");
    EXPECT_EQ(RuntimeDebugLogger::logFileURL().toLocalFile(), expectedPath);
    EXPECT_EQ(RuntimeDebugLogger::logDirectoryURL().toLocalFile(), QFileInfo(expectedPath).absolutePath());
    debugLog(QStringLiteral("test"), QStringLiteral("from debugLog Bearer abc"));
    // debugLog hands back nothing to wait on here, so the shared logger is drained. Its file lies
    // outside the fixture's path and may hold other lines, hence the check of the ending only.
    ASSERT_TRUE(RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs)));
    EXPECT_TRUE(readFile(expectedPath).endsWith("] [test] from debugLog Bearer [REDACTED]\n"));
}

TEST_F(RuntimeLog, ManyThreadsWriteWholeLines)
{
    RuntimeDebugLogger logger(logPath());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 500; ++i)
                logger.post(QStringLiteral("t%1").arg(t), QStringLiteral("message %1 of thread %2").arg(i).arg(t));
        });
    // Joining comes first because drain can only account for lines that have been posted by then.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(logger.drain(std::chrono::milliseconds(kTestPatienceMs)));
    const QStringList lines = fileLines();
    // 4 threads times 500 messages.
    ASSERT_EQ(lines.size(), 2000);
    // The back-reference ties the category's digit to the thread number at the end of the message,
    // so a line spliced from two threads fails even if its shape is right.
    const QRegularExpression whole(QStringLiteral(R"(^\[t(\d)\] message \d+ of thread \1$)"));
    for (const QString& line : lines)
        ASSERT_TRUE(whole.match(body(line)).hasMatch()) << line.toStdString();
}

TEST_F(RuntimeLog, StartupTraceIsPlainAndSurvivesFolderRemoval)
{
    const QString trace = paths().logFile(QStringLiteral("startup-bootstrap.log"));
    appendStartupBootstrapLog(paths(), QStringLiteral("QuillorbitApp.init"));
    appendStartupBootstrapLog(paths(), QStringLiteral("two\nlines Bearer abc a@b.cn"));
    QStringList lines = QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n'));
    // Three lines of text plus the empty string after the last line feed. Unlike the runtime log,
    // the trace neither escapes the line feed nor redacts the token and the address, so the second
    // message spans two lines and its second half has no time stamp.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].mid(timeStamp.match(lines[0]).capturedLength()), QStringLiteral("QuillorbitApp.init"));
    EXPECT_TRUE(timeStamp.match(lines[1]).hasMatch());
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] two")));
    EXPECT_EQ(lines[2], QStringLiteral("lines Bearer abc a@b.cn"));
    EXPECT_EQ(lines[3], QString());

    ASSERT_TRUE(QDir(paths().logsDirectory()).removeRecursively());
    appendStartupBootstrapLog(paths(), QStringLiteral("SetupWindowView.onAppear signedIn=false"));
    lines = QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] SetupWindowView.onAppear signedIn=false")));
}

// The logs hold transcripts: whatever the umask, the files and their folder
// are the user's alone, also those an earlier version made readable by all.
TEST_F(RuntimeLog, LogFilesAndTheirFolderArePrivate)
{
    const CommonUmask umask;
    const QString trace = paths().logFile(QStringLiteral("startup-bootstrap.log"));
    {
        RuntimeDebugLogger logger(logPath());
        logger.log(QStringLiteral("transcript"), QStringLiteral("what the lecturer said")).waitForFinished();
        appendStartupBootstrapLog(paths(), QStringLiteral("QuillorbitApp.init"));
        EXPECT_EQ(permissionBits(logPath()), 0600);
        EXPECT_EQ(permissionBits(trace), 0600);
        EXPECT_EQ(permissionBits(paths().logsDirectory()), 0700);
        logger.reset().waitForFinished();
        EXPECT_EQ(permissionBits(logPath()), 0600);
    }

    // The first logger is gone by now, so the new one below meets a file and a folder that already
    // exist with wider permissions and has to narrow them.
    ASSERT_TRUE(QFile::setPermissions(logPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                     | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(paths().logsDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                   | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                                   | QFileDevice::ExeOther));
    // Makes sure the loosening took effect; otherwise the checks below would pass without proving
    // anything.
    ASSERT_EQ(permissionBits(logPath()), 0644);
    RuntimeDebugLogger logger(logPath());
    logger.log(QStringLiteral("transcript"), QStringLiteral("next line")).waitForFinished();
    EXPECT_EQ(permissionBits(logPath()), 0600);
    EXPECT_EQ(permissionBits(paths().logsDirectory()), 0700);
    // The reset in the block above emptied the log, so only the new line remains.
    EXPECT_EQ(fileLines().size(), 1);
}

// Under umask 000 too, every folder the logs make on their way (the state
// folder's "Quillorbit" among them) is the user's alone.
TEST_F(RuntimeLog, FoldersMadeForTheLogsArePrivateUnderAnOpenUmask)
{
    const CommonUmask umask(0);
    const QString trace = paths().logFile(QStringLiteral("startup-bootstrap.log"));
    appendStartupBootstrapLog(paths(), QStringLiteral("QuillorbitApp.init"));
    // The temporary logger lives until the end of the full expression, so the wait is over before
    // it is destroyed.
    RuntimeDebugLogger(logPath()).log(QStringLiteral("transcript"), QStringLiteral("what the lecturer said")).waitForFinished();
    // Climbs from the logs folder to the fixture's root, which is itself left out. The loop ends
    // only because the logs folder lies below root().
    for (QString folder = paths().logsDirectory(); folder != root(); folder = QFileInfo(folder).path())
        EXPECT_EQ(permissionBits(folder), 0700) << folder.toStdString();
    EXPECT_EQ(permissionBits(trace), 0600);
    EXPECT_EQ(permissionBits(logPath()), 0600);
}

// Callers (audio threads among them) pay for a wake-up only when the writer
// sleeps: lines queued while it works cost none.
TEST_F(RuntimeLog, LinesQueuedWhileTheWriterWorksWakeNobody)
{
    RuntimeDebugLogger logger(logPath());
    logger.log(QStringLiteral("a"), QStringLiteral("first")).waitForFinished();
    // The export reads the log to its end; as a FIFO it holds the writer there
    // until our end of it closes.
    ASSERT_TRUE(QFile::remove(logPath()));
    ASSERT_EQ(mkfifo(QFile::encodeName(logPath()).constData(), 0600), 0);
    QFuture<void> exported = logger.exportCopy(root() + QStringLiteral("/copy.log"));
    // Opening a FIFO for writing blocks until a reader has it open, so from here on the writer is
    // known to be inside the export.
    const int holder = ::open(QFile::encodeName(logPath()).constData(), O_WRONLY); // returns once the writer reads
    ASSERT_GE(holder, 0);
    // Taken after the writer has started on the export, so the wake-up for that request is not
    // counted.
    const std::uint64_t before = logger.wakeUpCount();
    for (int i = 0; i < 1000; ++i)
        logger.post(QStringLiteral("a"), QStringLiteral("line %1").arg(i));
    EXPECT_EQ(logger.wakeUpCount(), before);
    // Only the name goes; the open descriptor keeps the FIFO alive for the reader. It must go
    // before the close, which releases the writer: with the name still there, the queued lines
    // would be appended to the FIFO.
    ASSERT_TRUE(QFile::remove(logPath())); // later appends make a plain file again
    ::close(holder);
    exported.waitForFinished();
    ASSERT_TRUE(logger.drain(std::chrono::milliseconds(kTestPatienceMs)));
    // 1000 and not 1001, because "first" went with the log file removed above.
    EXPECT_EQ(fileLines().size(), 1000);
    // The writer went from the export straight on to the queued lines without sleeping, and drain
    // added nothing to the count either.
    EXPECT_EQ(logger.wakeUpCount(), before);

    // An isolated line to the sleeping writer wakes it once.
    logger.post(QStringLiteral("a"), QStringLiteral("alone"));
    ASSERT_TRUE(logger.drain(std::chrono::milliseconds(kTestPatienceMs)));
    EXPECT_EQ(logger.wakeUpCount(), before + 1);
    EXPECT_EQ(fileLines().size(), 1001);
}
