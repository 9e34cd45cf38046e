// The shipped program started on a private X server at several display
// scales and with OpenGL usable or not: its sign-in window opens and draws,
// with the scene graph the machine draws best with.
#include "ItemProbeClient.h"
#include "PrivateDisplay.h"
#include "LoopbackServer.h"
#include "TempAppPaths.h"
#include "TestPatience.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kMesaDriverFolder = "/usr/lib/x86_64-linux-gnu/dri";

struct Start {
    const char* name;
    QStringList variables; // NAME=value
    bool xftDpi144 = false;
    bool mesaDriversHidden = false;
    const char* drawnBy; // "software" or "OpenGL"
    double scale = 1.0;
    // Device nodes the program finds in /dev besides the machine's ("nvidiactl",
    // "dri/renderD128"): empty files, for the program alone.
    std::vector<std::string> fakeDevices = {};
    // What its log says of the OpenGL context it made before its first
    // window; none made when empty.
    const char* openGLHere = nullptr;
};

// In the program's own mount namespace, before it starts: /dev as a folder
// of its own holding every entry of the machine's (bound from `stash`, an
// empty folder) and `fakes` as empty files. Only calls that are safe
// between fork and exec.
bool fakeDevices(const std::string& stash, const std::vector<std::string>& fakes)
{
    if (::mount("/dev", stash.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0
        || ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0)
        return false;
    DIR* entries = ::opendir(stash.c_str());
    if (!entries)
        return false;
    bool bound = true;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string from = stash + "/" + name;
        const std::string to = "/dev/" + name;
        struct stat info {};
        if (::lstat(from.c_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(from.c_str(), target, sizeof target - 1);
            if (length > 0) {
                target[length] = 0;
                bound = ::symlink(target, to.c_str()) == 0 && bound;
            }
            continue;
        }
        if (S_ISDIR(info.st_mode))
            bound = ::mkdir(to.c_str(), 0755) == 0 && bound;
        else if (const int fd = ::open(to.c_str(), O_CREAT | O_WRONLY, 0600); fd >= 0)
            ::close(fd);
        bound = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 && bound;
    }
    ::closedir(entries);
    for (const std::string& fake : fakes) {
        const std::string path = "/dev/" + fake;
        if (const size_t slash = path.rfind('/'); slash > 4)
            ::mkdir(path.substr(0, slash).c_str(), 0755);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return bound;
}

class SceneGraphStartTest : public TempAppPathsTest {
protected:
    static void SetUpTestSuite() { display = std::make_unique<PrivateDisplay>("1920x1080"); }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override
    {
        if (display->name().empty())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(display->waitUntilManaging(kTestPatienceMs));
    }

    ~SceneGraphStartTest() override
    {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(kTestPatienceMs);
        }
        setXftDpi({});
    }

    // The screen's Xft.dpi, as a desktop's settings write it; none when empty.
    static void setXftDpi(const QByteArray& dpi)
    {
        QProcess xprop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display->name()));
        xprop.setProcessEnvironment(environment);
        const QStringList arguments = dpi.isEmpty()
            ? QStringList{QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("RESOURCE_MANAGER")}
            : QStringList{QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"), QStringLiteral("8s"),
                          QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"), QStringLiteral("Xft.dpi:\t") + QString::fromLatin1(dpi)};
        xprop.start(QStringLiteral("xprop"), arguments);
        xprop.waitForFinished(kTestPatienceMs);
    }

    void launch(const Start& start)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                 "LIBGL_ALWAYS_SOFTWARE", "LIBGL_ALWAYS_INDIRECT", "GALLIUM_DRIVER", "QT_OPENGL"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display->name()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), root() + QStringLiteral("/state"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("QUILLORBIT_ITEM_PROBE"), probePath());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        for (const QString& variable : start.variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        setXftDpi(start.xftDpi144 ? QByteArray("144") : QByteArray());
        // Each start's own account, whatever the start before came to.
        QFile::remove(paths().logFile(QStringLiteral("runtime-debug.log")));

        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(environment);
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        const std::string hidden = start.mesaDriversHidden ? m_emptyFolder.path().toStdString() : std::string();
        const std::string stash = m_deviceStash.path().toStdString();
        const std::vector<std::string> fakes = start.fakeDevices;
        // Mesa's drivers out of reach (an empty folder over theirs) and
        // devices faked, for the program alone, in a mount namespace of its own.
        m_program->setChildProcessModifier([hidden, stash, fakes] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (hidden.empty() && fakes.empty())
                return;
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(97);
            if (!hidden.empty() && ::mount(hidden.c_str(), kMesaDriverFolder, nullptr, MS_BIND, nullptr) != 0)
                ::_exit(97);
            if (!fakes.empty() && !fakeDevices(stash, fakes))
                ::_exit(98);
        });
        m_program->start(QStringLiteral(QUILLORBIT_PROGRAM), {});
        ASSERT_TRUE(m_program->waitForStarted(kTestPatienceMs));
    }

    QString probePath() const { return m_runtime.filePath(QStringLiteral("item-probe")); }

    // The sign-in form's e-mail row, once it shows in a window that has
    // drawn; empty when the program ended or never got there.
    QJsonObject waitForSignInWindow()
    {
        ItemProbeClient probe;
        QJsonObject found;
        spinUntil([&] {
            if (m_program->state() == QProcess::NotRunning)
                return true;
            if (!probe.isConnected() && !probe.connectTo(probePath(), 100))
                return false;
            const QJsonObject row
                = probe.ask({{"items", "emailRow"}}, kTestPatienceMs).value("items").toArray().first().toObject();
            if (!row.value("windowExposed").toBool() || !row.value("visible").toBool())
                return false;
            const QJsonArray frames = probe.ask({{"frames", true}}, kTestPatienceMs).value("frames").toArray();
            for (const QJsonValue& window : frames)
                if (window.toObject().value("swapped").toInt() > 0)
                    found = row;
            return !found.isEmpty();
        }, 4 * kTestPatienceMs);
        return found;
    }

    // The main window's size on the X server against its size in points.
    double displayScale()
    {
        ItemProbeClient probe;
        if (!probe.connectTo(probePath(), kTestPatienceMs))
            return 0;
        for (const QJsonValue& value : probe.ask({{"windows", true}}, kTestPatienceMs).value("windows").toArray()) {
            const QJsonObject window = value.toObject();
            if (!window.value("visible").toBool() || window.value("width").toDouble() <= 0)
                continue;
            QProcess xdotool;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display->name()));
            xdotool.setProcessEnvironment(environment);
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window.value("windowId").toString()});
            xdotool.waitForFinished(kTestPatienceMs);
            const QByteArray output = xdotool.readAllStandardOutput();
            const qsizetype at = output.indexOf("Geometry: ");
            if (at < 0)
                continue;
            const int pixels = output.mid(at + 10).split('x').first().toInt();
            return pixels / window.value("width").toDouble();
        }
        return 0;
    }

    QByteArray runtimeLog() const { return readFile(paths().logFile(QStringLiteral("runtime-debug.log"))); }

    void expectTheSignInWindow(const Start& start)
    {
        SCOPED_TRACE(start.name);
        launch(start);
        const QJsonObject row = waitForSignInWindow();
        const QByteArray output = m_program->readAll();
        ASSERT_FALSE(row.isEmpty()) << "no sign-in window; the program "
                                    << (m_program->state() == QProcess::NotRunning ? "ended" : "still runs")
                                    << ":\n" << output.constData();
        EXPECT_EQ(m_program->state(), QProcess::Running);
        EXPECT_NEAR(displayScale(), start.scale, 0.02);
        const QByteArray drawnBy = QByteArray("windows drawn by the ") + start.drawnBy + " scene graph";
        EXPECT_TRUE(spinUntil([&] { return runtimeLog().contains(drawnBy); })) << runtimeLog().constData();
        if (start.openGLHere) {
            EXPECT_TRUE(runtimeLog().contains(QByteArray("OpenGL here: ") + start.openGLHere)) << runtimeLog().constData();
        } else {
            EXPECT_FALSE(runtimeLog().contains("OpenGL here:")) << runtimeLog().constData();
        }
        EXPECT_FALSE(output.contains("AA_ShareOpenGLContexts")) << output.constData();
        // Ended as the session ends it, so the next start finds no crash to report.
        m_program->terminate();
        EXPECT_TRUE(m_program->waitForFinished(kTestPatienceMs));
    }

    static std::unique_ptr<PrivateDisplay> display;
    QTemporaryDir m_runtime;
    QTemporaryDir m_emptyFolder;
    QTemporaryDir m_deviceStash;
    std::unique_ptr<QProcess> m_program;
};

std::unique_ptr<PrivateDisplay> SceneGraphStartTest::display;

// Xvfb offers no direct rendering: OpenGL here would be llvmpipe, so the
// software scene graph draws at every scale, also where OpenGL cannot start
// at all (indirect GLX as over `ssh -X`, Mesa's drivers missing).
TEST_F(SceneGraphStartTest, TheSignInWindowOpensAtEveryScaleWithoutAGpu)
{
    const QString scale = QStringLiteral("QT_SCALE_FACTOR=1.5");
    const QString indirect = QStringLiteral("LIBGL_ALWAYS_INDIRECT=1");
    const Start starts[] = {
        {"scale 1.0", {}, false, false, "software"},
        {"scale 1.5", {scale}, false, false, "software", 1.5},
        {"Xft.dpi 144", {}, true, false, "software", 1.5},
        {"scale 1.25, per screen", {QStringLiteral("QT_SCREEN_SCALE_FACTORS=1.25")}, false, false, "software", 1.25},
        {"scale 1.5, indirect GLX", {scale, indirect}, false, false, "software", 1.5},
        {"Xft.dpi 144, indirect GLX", {indirect}, true, false, "software", 1.5},
        {"scale 1.0, indirect GLX", {indirect}, false, false, "software"},
        {"scale 1.5, Mesa told to rasterise in software", {scale, QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")}, false,
         false, "software", 1.5},
    };
    for (const Start& start : starts)
        expectTheSignInWindow(start);
}

TEST_F(SceneGraphStartTest, TheSignInWindowOpensWithMesasDriversMissing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "hiding Mesa's drivers takes a mount namespace (root)";
    if (!QDir(QString::fromLatin1(kMesaDriverFolder)).exists())
        GTEST_SKIP() << "no Mesa drivers here";
    const Start starts[] = {
        {"scale 1.5", {QStringLiteral("QT_SCALE_FACTOR=1.5")}, false, true, "software", 1.5},
        {"Xft.dpi 144", {}, true, true, "software", 1.5},
        {"scale 1.0", {}, false, true, "software"},
    };
    for (const Start& start : starts)
        expectTheSignInWindow(start);
}

// A machine whose devices promise a GPU: NVIDIA's device (whose driver
// renders through GLX, so Xvfb's lack of direct rendering does not rule it
// out) makes the program try an OpenGL context before its first window.
// Here that context runs on llvmpipe, or cannot be made at all where Mesa's
// drivers are missing (a GPU machine without its driver): either way the
// software scene graph draws, and the program opens. A render node alone
// under Xvfb is ruled out by the server before any context is made.
TEST_F(SceneGraphStartTest, TheSignInWindowOpensWhereTheDevicesPromiseAGpuAndOpenGLFails)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "faking devices takes a mount namespace (root)";
    const std::vector<std::string> nvidia{"nvidiactl"};
    const std::vector<Start> starts{
        {"NVIDIA's device, OpenGL on llvmpipe", {}, false, false, "software", 1.0, nvidia, "llvmpipe"},
        {"NVIDIA's device, scale 1.5, OpenGL on llvmpipe", {QStringLiteral("QT_SCALE_FACTOR=1.5")}, false, false,
         "software", 1.5, nvidia, "llvmpipe"},
        {"NVIDIA's device, Mesa's drivers missing", {}, false, true, "software", 1.0, nvidia,
         "no context could be made"},
        {"a render node under Xvfb", {}, false, false, "software", 1.0, {"dri/renderD128"}},
    };
    for (const Start& start : starts)
        expectTheSignInWindow(start);
}

// The user's own choice holds, at a fractional scale too.
TEST_F(SceneGraphStartTest, TheUsersChoiceOfSceneGraphHolds)
{
    const Start starts[] = {
        {"OpenGL asked for at 1.5", {QStringLiteral("QT_SCALE_FACTOR=1.5"), QStringLiteral("QT_QUICK_BACKEND=rhi")}, false,
         false, "OpenGL", 1.5},
        {"software asked for at 1.5", {QStringLiteral("QT_SCALE_FACTOR=1.5"), QStringLiteral("QT_QUICK_BACKEND=software")},
         false, false, "software", 1.5},
    };
    for (const Start& start : starts)
        expectTheSignInWindow(start);
}

} // namespace
