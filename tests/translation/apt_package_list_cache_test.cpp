#include "translation/AptPackageListCache.h"
#include "translation/ApertiumTranslationEngine.h"

#include "TempAppPaths.h"
#include "VirtualScheduler.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// apt's lists in a temporary folder, and a lister that counts how often apt was asked.
class AptPackageListCacheTest : public TempAppPathsTest {
protected:
    AptPackageListCacheTest()
    {
        writeFile(QStringLiteral("lists/deb.debian.org_bookworm_Packages.lz4"), "first");
        writeFile(QStringLiteral("lists/deb.debian.org_bookworm_InRelease"), "release");
    }

    std::optional<QStringList> names()
    {
        return AptPackageListCache(cacheFile(), root() + QStringLiteral("/lists"), [this](auto, auto&) {
                   ++asked;
                   return answer;
               })
            .packageNames(std::chrono::seconds(20));
    }
    QString cacheFile() const { return root() + QStringLiteral("/data/apertium-package-names.json"); }

    std::optional<QStringList> answer{{QStringLiteral("apertium-eng-spa"), QStringLiteral("apertium-fr-es")}};
    int asked = 0;
};

TEST_F(AptPackageListCacheTest, AptIsAskedOnlyWhenItsListsChanged)
{
    EXPECT_EQ(names(), answer);
    EXPECT_EQ(asked, 1);
    const auto first = answer;
    answer = QStringList{QStringLiteral("apertium-eng-cat")};
    EXPECT_EQ(names(), first);
    EXPECT_EQ(asked, 1);

    // An update rewrote a list: same name, other size.
    writeFile(QStringLiteral("lists/deb.debian.org_bookworm_Packages.lz4"), "second list");
    EXPECT_EQ(names(), answer);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(names(), answer);
    EXPECT_EQ(asked, 2);

    // Same size, later time.
    QFile list(root() + QStringLiteral("/lists/deb.debian.org_bookworm_InRelease"));
    ASSERT_TRUE(list.open(QIODevice::ReadWrite));
    ASSERT_TRUE(list.setFileTime(QDateTime::currentDateTimeUtc().addDays(1), QFileDevice::FileModificationTime));
    list.close();
    names();
    EXPECT_EQ(asked, 3);

    // A list added (a new source).
    writeFile(QStringLiteral("lists/other_Packages.lz4"), "x");
    names();
    EXPECT_EQ(asked, 4);
}

TEST_F(AptPackageListCacheTest, AFailedUnansweredOrUnreadableAnswerIsNeverKept)
{
    const auto good = answer;
    answer = QStringList();
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(asked, 2);
    // apt outlived its time: no answer, passed on as none.
    answer = std::nullopt;
    EXPECT_EQ(names(), std::nullopt);
    EXPECT_EQ(asked, 3);
    answer = good;
    EXPECT_EQ(names(), good);
    EXPECT_EQ(asked, 4);

    for (const QByteArray& damaged : {QByteArray("{not json"), QByteArray("[]"), QByteArray("{\"packages\":[]}")}) {
        writeFile(QStringLiteral("data/apertium-package-names.json"), damaged);
        EXPECT_EQ(names(), good);
        EXPECT_EQ(names(), good);
    }
    EXPECT_EQ(asked, 7);
}

// apt's listing competes with the app's start only for spare processor time.
// A time-out is no answer, unlike a program that fails. The programs that
// must end get 30 s: at a load average of 54 a nice-19 "false" took over 10 s
// only to start (each call returns as soon as its program ends).
TEST(AptListing, RunsAtTheLowestPriorityAndATimeOutIsNoAnswer)
{
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("nice"), {}, std::chrono::seconds(30)),
              QStringList{QStringLiteral("19")});
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("sleep"), {QStringLiteral("5")},
                                                           std::chrono::milliseconds(100)),
              std::nullopt);
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("false"), {}, std::chrono::seconds(30)),
              QStringList());
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("/nonexistent/apt-cache"), {},
                                                           std::chrono::seconds(30)),
              QStringList());
    CancelToken stopped;
    stopped.cancel();
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(QStringLiteral("sleep"), {QStringLiteral("600")},
                                                           std::chrono::minutes(10), stopped),
              std::nullopt);
}

// A stand-in apt-cache that ignores SIGTERM, starts a child of its own and
// waits for the test's word ("go") before it leaves a file behind: the file
// shows it outlived whoever asked it.
class AptStandInTest : public TempAppPathsTest {
protected:
    AptStandInTest()
    {
        apt = writeFile(QStringLiteral("bin/apt-cache"),
                        "#!/bin/sh\n"
                        "cd \"$(dirname \"$0\")\"\n"
                        "trap '' TERM\n"
                        "sleep 600 &\n"
                        "echo $! > sleeper.tmp && mv sleeper.tmp sleeper\n"
                        "echo $$ > shell.tmp && mv shell.tmp shell\n"
                        "while [ ! -e go ]; do sleep 0.1; done\n"
                        "echo apertium-eng-spa > finished\n");
        QFile::setPermissions(apt, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }

    // Says "go" once `done` is set, or after a while: an asker that waits
    // for the stand-in to end is then released.
    std::future<void> goWhen(std::future<void> done)
    {
        return std::async(std::launch::async, [this, done = std::move(done)] {
            done.wait_for(std::chrono::seconds(10));
            QFile go(file(QStringLiteral("go")));
            (void)go.open(QIODevice::WriteOnly);
        });
    }

    QString file(const QString& name) const { return root() + QStringLiteral("/bin/") + name; }
    std::vector<pid_t> standIns() const
    {
        std::vector<pid_t> pids;
        for (const QString& name : {QStringLiteral("shell"), QStringLiteral("sleeper")})
            pids.push_back(pid_t(readFile(file(name)).trimmed().toInt()));
        return pids;
    }
    bool started() const { return QFile::exists(file(QStringLiteral("shell"))); }
    // Not running: gone, or dead and waiting to be reaped.
    static bool running(pid_t pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype state = line.lastIndexOf(')') + 2;
        return state < line.size() && line[state] != 'Z' && line[state] != 'X';
    }
    // Only a hang ends these waits.
    ::testing::AssertionResult gone(const std::vector<pid_t>& pids) const
    {
        if (!QTest::qWaitFor([&] { return std::none_of(pids.begin(), pids.end(), running); }, 120'000))
            return ::testing::AssertionFailure() << "the stand-in is still running";
        if (QFile::exists(file(QStringLiteral("finished"))))
            return ::testing::AssertionFailure() << "the stand-in ran to its end";
        return ::testing::AssertionSuccess();
    }

    QString apt;
};

// Quitting the app does not wait for a slow apt: the engine kills it, and
// everything it started, on its way out.
TEST_F(AptStandInTest, AClosingEngineKillsItsAptAtOnce)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root().toLocal8Bit() + "/bin:" + path);
    ApertiumTranslationEngine::Config config;
    config.listTimeLimit = std::chrono::minutes(10);
    auto engine = std::make_unique<ApertiumTranslationEngine>(config);
    const bool asked = QTest::qWaitFor([&] { return started(); }, 120'000);
    qputenv("PATH", path);
    ASSERT_TRUE(asked);
    std::promise<void> destroyed;
    std::future<void> said = goWhen(destroyed.get_future());
    engine.reset();
    destroyed.set_value();
    said.wait();
    EXPECT_TRUE(gone(standIns()));
}

// On a busy machine apt may need more than one try's time: a try that runs
// out leaves it running, and the next waits for that same run, so its answer
// comes however long it takes. Quitting between tries still kills it.
TEST_F(AptStandInTest, AnAptOutlivingItsTimeRunsOnAndAnswersTheNextTry)
{
    QFile::remove(apt);
    writeFile(QStringLiteral("bin/apt-cache"), "#!/bin/sh\n"
                                               "cd \"$(dirname \"$0\")\"\n"
                                               "echo $$ >> starts\n"
                                               "while [ ! -e go ]; do sleep 0.05; done\n"
                                               "echo apertium-eng-spa\n");
    QFile::setPermissions(apt, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root().toLocal8Bit() + "/bin:" + path);
    ApertiumTranslationEngine::Config config;
    config.listTimeLimit = std::chrono::milliseconds(200); // retried at once, with twice the time
    ApertiumTranslationEngine engine(config);
    QObject receiver;
    std::atomic_int announced = 0;
    engine.onStatusesChanged(&receiver, [&] { ++announced; });
    (void)engine.supportedLanguages(); // the first try's end: apt said nothing yet
    EXPECT_FALSE(engine.knowsInstallablePairs());

    writeFile(QStringLiteral("bin/go"), "");
    const bool answered = QTest::qWaitFor([&] { return announced == 1; }, 120'000);
    qputenv("PATH", path);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(engine.knowsInstallablePairs());
    EXPECT_EQ(readFile(file(QStringLiteral("starts"))).count('\n'), 1) << "apt was started again";
}

TEST_F(AptStandInTest, AnAptKeptBetweenTriesDiesWithTheEngine)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root().toLocal8Bit() + "/bin:" + path);
    ApertiumTranslationEngine::Config config;
    config.listTimeLimit = std::chrono::milliseconds(200);
    config.scheduler = std::make_shared<VirtualScheduler>(); // the next try never comes
    auto engine = std::make_unique<ApertiumTranslationEngine>(config);
    (void)engine->supportedLanguages();
    const bool asked = QTest::qWaitFor([&] { return started(); }, 120'000);
    qputenv("PATH", path);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(engine->knowsInstallablePairs());
    const std::vector<pid_t> pids = standIns();
    ASSERT_TRUE(std::all_of(pids.begin(), pids.end(), running)) << "given up on after its first try";
    std::promise<void> destroyed;
    std::future<void> said = goWhen(destroyed.get_future());
    engine.reset();
    destroyed.set_value();
    said.wait();
    EXPECT_TRUE(gone(pids));
}

// One that is there but cannot start (here not a program at all) has not
// answered: it may start another time. Only a missing one means no apt.
TEST_F(AptStandInTest, AnAptThatCannotStartHasNotAnswered)
{
    const QString broken = writeFile(QStringLiteral("bin/broken"), "neither a script nor a program\n");
    QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ApertiumTranslationEngine::lowPriorityOutput(broken, {}, std::chrono::minutes(10)), std::nullopt);
}

// A process that dies while apt lists (a test ending, the app killed) takes
// apt with it. (apt-cache starts nothing of its own: the stand-in's sleeper
// is not looked after.)
TEST_F(AptStandInTest, AptDiesWithTheProcessThatAskedIt)
{
    const pid_t asker = ::fork();
    ASSERT_GE(asker, 0);
    if (asker == 0) {
        (void)ApertiumTranslationEngine::lowPriorityOutput(apt, {}, std::chrono::minutes(10));
        ::_exit(0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return started(); }, 120'000));
    ::kill(asker, SIGKILL);
    ASSERT_EQ(::waitpid(asker, nullptr, 0), asker);
    std::promise<void> dead;
    dead.set_value();
    goWhen(dead.get_future()).wait();
    EXPECT_TRUE(gone({standIns().front()}));
    ::kill(standIns().back(), SIGKILL);
}

} // namespace
