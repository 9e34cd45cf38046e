#include "TempAppPaths.h"
#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    const QByteArray saved[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_STATE_HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("HOME")};
    qputenv("XDG_DATA_HOME", "/x/data");
    qputenv("XDG_STATE_HOME", "relative/ignored");
    qputenv("XDG_CONFIG_HOME", "");
    qputenv("HOME", "/home/u");
    AppPaths p = AppPaths::standard();
    EXPECT_EQ(p.applicationDataDirectory(), QStringLiteral("/x/data/Quillorbit"));
    EXPECT_EQ(p.logsDirectory(), QStringLiteral("/home/u/.local/state/Quillorbit/logs"));
    EXPECT_EQ(p.userDefaultsFile(), QStringLiteral("/home/u/.config/Quillorbit/Quillorbit.conf"));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("HOME");
    p = AppPaths::standard();
    EXPECT_EQ(p.applicationDataDirectory(), QDir::tempPath() + QStringLiteral("/Quillorbit"));
    EXPECT_EQ(p.logsDirectory(), QDir::tempPath() + QStringLiteral("/Quillorbit/logs"));
    const char* names[] = {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "HOME"};
    for (int i = 0; i < 4; ++i)
        saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
}

} // namespace
