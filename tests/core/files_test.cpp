#include "SmallTmpfs.h"
#include "TempAppPaths.h"
#include "core/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class AtomicFileTest : public TempAppPathsTest {};

TEST_F(AtomicFileTest, WritesCreateTheFolderAndReplaceWhole)
{
    const QString path = paths().dataFile(QStringLiteral("nested/file.json"));
    AtomicFile::write(path, "first, longer contents");
    AtomicFile::write(path, "second");
    EXPECT_EQ(AtomicFile::read(path).value(), QByteArray("second"));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"file.json"});
}

// A write killed between writing its temporary and the rename leaves
// "<name>.XXXXXX" behind; the next run clears those of its own files.
TEST_F(AtomicFileTest, StaleTemporariesOfTheFileGoOnFirstUse)
{
    const QString path = paths().dataFile(QStringLiteral("fault-report-queue.json"));
    const QString folder = QFileInfo(path).absolutePath();
    const auto make = [&](const QString& name, int ageSeconds) {
        const QString file = writeFile(QStringLiteral("data/Quillorbit/") + name, "x");
        QFile handle(file);
        EXPECT_TRUE(handle.open(QIODevice::ReadWrite));
        EXPECT_TRUE(handle.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                       QFileDevice::FileModificationTime));
    };
    make(QStringLiteral("fault-report-queue.json.aB3xY9"), 3600);
    make(QStringLiteral("fault-report-queue.json.Qw12Er"), 120);
    make(QStringLiteral("fault-report-queue.json.fresh1"), 0);       // may be another instance's write
    make(QStringLiteral("fault-report-queue.json.unreadable"), 3600); // a kept copy, not a temporary
    make(QStringLiteral("fault-report-queue.json.ab-cd1"), 3600);
    make(QStringLiteral("other.json.aB3xY9"), 3600);                 // another file's

    EXPECT_FALSE(AtomicFile::read(path).has_value());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              QStringList({"fault-report-queue.json.ab-cd1", "fault-report-queue.json.fresh1",
                           "fault-report-queue.json.unreadable", "other.json.aB3xY9"}));

    // Once per file and process: later leftovers wait for the next start.
    make(QStringLiteral("fault-report-queue.json.zzzzzz"), 3600);
    AtomicFile::write(path, "[]");
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/fault-report-queue.json.zzzzzz")));
    make(QStringLiteral("other.json.zzzzzz"), 3600);
    AtomicFile::write(paths().dataFile(QStringLiteral("other.json")), "[]");
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/other.json.aB3xY9")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/other.json.zzzzzz")));
}

// A disk with no room, or with some but not enough: the write is refused with
// the disk's own reason (a write cut short part-way carries none of its own),
// and the file stays as it was.
TEST_F(AtomicFileTest, AWriteThatDoesNotFitSaysTheDiskIsFull)
{
    for (const int roomKilobytes : {0, 32}) {
        SCOPED_TRACE(roomKilobytes);
        SmallTmpfs disk(paths().applicationDataDirectory());
        if (!disk.mounted())
            GTEST_SKIP() << disk.why().toStdString();
        const QString path = paths().dataFile(QStringLiteral("recent-history.json"));
        AtomicFile::write(path, "[]");
        const QString room = paths().dataFile(QStringLiteral("room"));
        AtomicFile::write(room, QByteArray(roomKilobytes * 1024, 'r'));
        disk.fill();
        QFile::remove(room);

        try {
            AtomicFile::write(path, QByteArray(128 * 1024, 'x'));
            ADD_FAILURE() << "written on a full disk";
        } catch (const FileError& error) {
            EXPECT_TRUE(error.message().endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                << error.message().toStdString();
        }
        EXPECT_EQ(AtomicFile::read(path).value(), QByteArray("[]"));
        disk.release();
        AtomicFile::write(path, QByteArray(128 * 1024, 'x'));
        EXPECT_EQ(AtomicFile::read(path).value().size(), 128 * 1024);
    }
}

TEST_F(AtomicFileTest, ModeIsAppliedBeforeTheFileAppears)
{
    const QString path = paths().dataFile(QStringLiteral("secret.key"));
    AtomicFile::write(path, "k", AtomicFile::ownerReadWrite);
    EXPECT_EQ(modeOf(path), 0600u);
    AtomicFile::ensureDirectory(paths().applicationDataDirectory(), AtomicFile::ownerOnlyDirectory);
    EXPECT_EQ(modeOf(paths().applicationDataDirectory()), 0700u);
}

TEST_F(AtomicFileTest, MissingReadsAsNoneAndUnreadableThrows)
{
    EXPECT_FALSE(AtomicFile::read(paths().dataFile(QStringLiteral("absent"))).has_value());
    const QString dirPath = paths().dataFile(QStringLiteral("a-folder"));
    QDir().mkpath(dirPath);
    EXPECT_THROW(AtomicFile::read(dirPath), FileError);
    // A write whose target is a folder fails and leaves it in place.
    EXPECT_THROW(AtomicFile::write(dirPath, "x"), FileError);
    EXPECT_TRUE(QFileInfo(dirPath).isDir());
}

TEST(AppPaths, StandardFollowsXdgAndFallsBack)
{
    const char* names[] = {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "HOME", "XDG_RUNTIME_DIR"};
    QByteArray saved[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        saved[i] = qgetenv(names[i]);
    qputenv("XDG_DATA_HOME", "/x/data");
    qputenv("XDG_STATE_HOME", "relative/ignored");
    qputenv("XDG_CONFIG_HOME", "");
    qputenv("HOME", "/home/u");
    qputenv("XDG_RUNTIME_DIR", "/run/user/7");
    AppPaths p = AppPaths::standard();
    EXPECT_EQ(p.applicationDataDirectory(), QStringLiteral("/x/data/Quillorbit"));
    EXPECT_EQ(p.stateDirectory(), QStringLiteral("/home/u/.local/state/Quillorbit"));
    EXPECT_EQ(p.logsDirectory(), QStringLiteral("/home/u/.local/state/Quillorbit/logs"));
    EXPECT_EQ(p.userDefaultsFile(), QStringLiteral("/home/u/.config/Quillorbit/Quillorbit.conf"));
    // One runtime folder per data folder: a program over other folders never meets this one's.
    const QString runtime = p.runtimeDirectory();
    EXPECT_TRUE(runtime.startsWith(QStringLiteral("/run/user/7/Quillorbit/"))) << runtime.toStdString();
    EXPECT_EQ(runtime.size(), QStringLiteral("/run/user/7/Quillorbit/").size() + 16);
    EXPECT_EQ(AppPaths::standard().runtimeDirectory(), runtime);
    qputenv("XDG_DATA_HOME", "/y/data");
    EXPECT_NE(AppPaths::standard().runtimeDirectory(), runtime);
    qputenv("XDG_RUNTIME_DIR", "relative/ignored");
    EXPECT_TRUE(AppPaths::standard().runtimeDirectory().isEmpty());
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(AppPaths::standard().runtimeDirectory().isEmpty());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("HOME");
    p = AppPaths::standard();
    const QString fallback = QDir::tempPath() + QStringLiteral("/Quillorbit-") + QString::number(geteuid());
    EXPECT_EQ(p.applicationDataDirectory(), fallback);
    EXPECT_EQ(p.logsDirectory(), fallback + QStringLiteral("/logs"));
    for (size_t i = 0; i < std::size(names); ++i)
        saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
}

// The temporary folder is shared by every user: the fallback is one folder
// per user, and one that another user could have made or can write to is
// never taken.
TEST(AppPaths, TemporaryFallbackIsPrivateToTheUser)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString own = root.path() + QStringLiteral("/Quillorbit-") + QString::number(geteuid());
    // Made when missing, private; found again on the next call.
    EXPECT_EQ(AppPaths::privateTemporaryFolder(root.path()), own);
    EXPECT_EQ(modeOf(own), 0700u);
    EXPECT_EQ(AppPaths::privateTemporaryFolder(root.path()), own);

    // Writable by others (planted or left open): refused for a fresh private one.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    const QString instead = AppPaths::privateTemporaryFolder(root.path());
    EXPECT_NE(instead, own);
    EXPECT_TRUE(instead.startsWith(own + QLatin1Char('-'))) << instead.toStdString();
    EXPECT_EQ(modeOf(instead), 0700u);

    // A link, even to a private folder of ours.
    ASSERT_TRUE(QDir(own).removeRecursively());
    ASSERT_TRUE(QFile::link(instead, own));
    EXPECT_NE(AppPaths::privateTemporaryFolder(root.path()), own);

    // Another user's folder (only root can make one here).
    if (geteuid() == 0) {
        ASSERT_TRUE(QFile::remove(own));
        ASSERT_TRUE(QDir().mkdir(own));
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
        EXPECT_NE(AppPaths::privateTemporaryFolder(root.path()), own);
    }
}

} // namespace
