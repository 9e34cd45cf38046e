/*
 * Exercises sealing and opening of byte blobs with a key file that is created on first use in the
 * data folder. The tests cover the blob format, rejection of altered input, replacement of
 * implausible keys, and the modes of the folder and of protected files. The last two race threads
 * and then processes to create the first key, and prove a single winner by opening each blob with
 * one box afterwards. Several tests build a second box on the same paths, which ties the result to
 * the key on disk and not to one object.
 */
#include "TempAppPaths.h"

#include "core/AtomicFile.h"
#include "storage/LocalSecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class SecretBoxTest : public TempAppPathsTest {
protected:
    QString keyPath() const { return paths().dataFile(QStringLiteral("local-secret.key")); }
    static QFileDevice::Permissions modeOf(const QString& path)
    {
        // The User bits describe the current user's rights and would double the Owner bits, so
        // they are removed before modes are compared.
        return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }
};

const auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const auto folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

TEST_F(SecretBoxTest, SealsWithFreshNoncesAndOpens)
{
    const LocalSecretBox box(paths());
    EXPECT_FALSE(QFile::exists(keyPath())) << "construction does not touch the key";
    const QByteArray plaintext = "{\"accessToken\":\"秘密\"}";
    const QByteArray first = box.seal(plaintext);
    const QByteArray second = box.seal(plaintext);
    EXPECT_NE(first, second);
    // The first 12 bytes differ between two seals of the same text, so equal plaintexts cannot be
    // recognised by equal blobs.
    EXPECT_NE(first.left(12), second.left(12));
    // Sealing adds a fixed 28 bytes, the 12 compared above and 16 more. The plaintext here takes
    // 24 bytes in UTF-8, as each of the two Chinese characters needs three, so the blob has 52.
    EXPECT_EQ(first.size(), plaintext.size() + 28);
    EXPECT_EQ(box.open(first), plaintext);
    EXPECT_EQ(LocalSecretBox(paths()).open(second), plaintext);

    const QByteArray empty = box.seal({});
    // Empty input is still sealed and authenticated, leaving a blob of nothing but the 28 added
    // bytes.
    EXPECT_EQ(empty.size(), 28);
    EXPECT_EQ(box.open(empty), QByteArray());

    EXPECT_EQ(readFile(keyPath()).size(), 32);
    EXPECT_EQ(modeOf(keyPath()), fileMode);
    EXPECT_EQ(modeOf(paths().applicationDataDirectory()), folderMode);
}

TEST_F(SecretBoxTest, RejectsShortTamperedForeignAndPlainBlobs)
{
    const LocalSecretBox box(paths());
    try {
        // One byte less than the smallest possible blob, so it must be refused for its length
        // alone.
        box.open(QByteArray(27, 'x'));
        ADD_FAILURE() << "a 27-byte blob opened";
    } catch (const SecretBoxError& error) {
        EXPECT_EQ(error.kind(), SecretBoxError::Kind::malformedBlob);
    }
    EXPECT_FALSE(QFile::exists(keyPath())) << "the length is checked before the key is touched";

    // With exactly 28 bytes the length check passes, the key is fetched and so created, and the
    // failure comes from authentication.
    EXPECT_THROW(box.open(QByteArray(28, '\0')), SecretBoxError);
    EXPECT_TRUE(QFile::exists(keyPath())) << "opening on a fresh installation creates the key";

    const QByteArray blob = box.seal("payload");
    // The blob has 7 + 28 = 35 bytes. Index 0 lies in the leading 12 bytes, 13 lies beyond them
    // and 34 is the last, so a change is tried in different regions of the blob.
    for (qsizetype i : {qsizetype(0), qsizetype(13), blob.size() - 1}) {
        QByteArray tampered = blob;
        tampered[i] = char(tampered[i] ^ 0x01);
        EXPECT_THROW(box.open(tampered), SecretBoxError) << "byte " << i;
    }
    // This JSON is 33 bytes long, so the length check does not stop it and opening has to fail
    // later.
    EXPECT_THROW(box.open(R"({"email":"a@b.c","password":"pw"})"), SecretBoxError);

    // Losing the key makes old blobs unopenable; the next seal makes a new key.
    QFile::remove(keyPath());
    // The same box object is used after the key file is gone. It has to notice the loss and create
    // a key, not go on with one it remembers.
    const QByteArray renewed = box.seal("again");
    EXPECT_EQ(readFile(keyPath()).size(), 32);
    EXPECT_EQ(modeOf(keyPath()), fileMode);
    try {
        box.open(blob);
        ADD_FAILURE() << "opened under the wrong key";
    } catch (const SecretBoxError& error) {
        EXPECT_EQ(error.kind(), SecretBoxError::Kind::authenticationFailed);
    }
    EXPECT_EQ(box.open(renewed), QByteArray("again"));
}

// A key no generator makes is never used: it is kept aside and a new one made.
TEST_F(SecretBoxTest, ImplausibleKeysAreKeptAsideAndReplaced)
{
    // Three entries have the wrong length: 0, 16 and 34 bytes. The other two have the right 32
    // bytes but repeat a single value.
    const QByteArray damaged[] = {QByteArray(), QByteArray(16, 'k'), QByteArray(32, '\0'), QByteArray(32, '\xff'),
                                  QByteArray(33, 'k') + "x"};
    for (const QByteArray& key : damaged) {
        SCOPED_TRACE(key.toHex().toStdString());
        // Clears the copy kept by the previous round, so the one read below must come from this
        // key.
        QFile::remove(keyPath() + QStringLiteral(".unreadable"));
        writeFile(QStringLiteral("data/Quillorbit/local-secret.key"), key);
        const LocalSecretBox box(paths());
        const QByteArray blob = box.seal("x");
        const QByteArray renewed = readFile(keyPath());
        EXPECT_EQ(renewed.size(), LocalSecretBox::keyLength);
        // If one byte value filled the key, its count would equal the size, 32 of 32; a usable key
        // must have fewer.
        EXPECT_NE(renewed.count(renewed.front()), renewed.size());
        EXPECT_EQ(modeOf(keyPath()), fileMode);
        EXPECT_EQ(readFile(keyPath() + QStringLiteral(".unreadable")), key);
        EXPECT_EQ(LocalSecretBox(paths()).open(blob), QByteArray("x"));
        // Taking the notice also resets it, so the second call on the same box returns false.
        EXPECT_TRUE(box.takeReplacedKeyNotice());
        EXPECT_FALSE(box.takeReplacedKeyNotice()) << "told once";
    }
}

TEST_F(SecretBoxTest, FolderModeIsRestoredAndProtectedWritesAre0600)
{
    QDir().mkpath(paths().applicationDataDirectory());
    QFile::setPermissions(paths().applicationDataDirectory(), folderMode | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const LocalSecretBox box(paths());
    // The folder was widened to 0705 before the box existed, and construction alone has to bring
    // it back to 0700.
    EXPECT_EQ(modeOf(paths().applicationDataDirectory()), folderMode);
    // Every later seal, open and protected write narrows it again.
    const auto widen = [&] {
        QFile::setPermissions(paths().applicationDataDirectory(), folderMode | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    };
    widen();
    const QByteArray blob = box.seal("x");
    EXPECT_EQ(modeOf(paths().applicationDataDirectory()), folderMode) << "seal";
    widen();
    box.open(blob);
    EXPECT_EQ(modeOf(paths().applicationDataDirectory()), folderMode) << "open";
    widen();

    const QString target = paths().dataFile(QStringLiteral("secret.bin"));
    writeFile(QStringLiteral("data/Quillorbit/secret.bin"), "old");
    // The old file starts as 0604, so the write has to replace the mode as well as the contents.
    QFile::setPermissions(target, fileMode | QFileDevice::ReadOther);
    box.writeProtected("new", target);
    EXPECT_EQ(modeOf(paths().applicationDataDirectory()), folderMode) << "protected write";
    EXPECT_EQ(readFile(target), QByteArray("new"));
    EXPECT_EQ(modeOf(target), fileMode);
}

TEST_F(SecretBoxTest, ProtectedWriteIntoUnwritablePlaceThrowsAndKeepsTheOldFile)
{
    const LocalSecretBox box(paths());
    // A folder where the destination should be: the replacement cannot happen.
    const QString target = paths().dataFile(QStringLiteral("blocked"));
    // The subfolder makes the target a non-empty directory, which a file cannot replace by
    // renaming.
    QDir().mkpath(target + QStringLiteral("/inside"));
    EXPECT_THROW(box.writeProtected("x", target), FileError);
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST_F(SecretBoxTest, ConcurrentFirstSealsShareOneKey)
{
    constexpr int threadCount = 8;
    // Sized in advance so that each thread writes its own element and no reallocation can happen;
    // the vector needs no lock.
    std::vector<QByteArray> blobs(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            const LocalSecretBox box(paths());
            blobs[size_t(i)] = box.seal(QByteArray::number(i));
        });
    for (auto& thread : threads)
        thread.join();
    const LocalSecretBox box(paths());
    // If two threads had sealed under different keys, this one box would fail to open at least one
    // of the blobs.
    for (int i = 0; i < threadCount; ++i)
        EXPECT_EQ(box.open(blobs[size_t(i)]), QByteArray::number(i));
    const QStringList leftovers = QDir(paths().applicationDataDirectory()).entryList(QDir::Files);
    EXPECT_EQ(leftovers, QStringList{QStringLiteral("local-secret.key")});
}

// Separate processes share no lock: the exclusive link alone must keep the
// first key, so blobs sealed by any of them still open.
TEST_F(SecretBoxTest, ConcurrentProcessesShareOneKey)
{
    constexpr int processCount = 6;
    // Every child blocks reading this pipe; closing its write end releases all at once.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < processCount; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte = 0;
            // The read returns 0 once every copy of the write end is closed, which is why each
            // child closes its own copy first. An interrupted read returns -1 with EINTR and is
            // repeated.
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // The outcome travels in the exit code: 0 for success, 2 for a failed file write, 3
            // and 4 for exceptions. Leaving through _exit keeps the child from running the
            // remaining tests or the parent's cleanup.
            int status = 0;
            try {
                const QByteArray blob = LocalSecretBox(paths()).seal(QByteArray::number(i));
                QFile out(root() + QStringLiteral("/blob-%1").arg(i));
                status = out.open(QIODevice::WriteOnly) && out.write(blob) == blob.size() ? 0 : 2;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "child %d: %s\n", i, error.what());
                status = 3;
            } catch (...) {
                status = 4;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal has no valid exit code, so WIFEXITED is tested before the
        // code is read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const LocalSecretBox box(paths());
    for (int i = 0; i < processCount; ++i)
        EXPECT_EQ(box.open(readFile(root() + QStringLiteral("/blob-%1").arg(i))), QByteArray::number(i));
}
