// The shipped program started on a private X server at several display
// scales and with OpenGL usable or not: its sign-in window opens and draws,
// with the scene graph the machine draws best with.
#include "PrivateDisplay.h"
#include "LoopbackServer.h"
#include "TempAppPaths.h"
#include "TestPatience.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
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
};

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

        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(environment);
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        const std::string hidden = start.mesaDriversHidden ? m_emptyFolder.path().toStdString() : std::string();
        // Mesa's drivers out of reach for the program alone: an empty folder
        // over theirs, in a mount namespace of its own.
        m_program->setChildProcessModifier([hidden] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!hidden.empty()
                && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || ::mount(hidden.c_str(), kMesaDriverFolder, nullptr, MS_BIND, nullptr) != 0))
                ::_exit(97);
        });
        m_program->start(QStringLiteral(QUILLORBIT_PROGRAM), {});
        ASSERT_TRUE(m_program->waitForStarted(kTestPatienceMs));
    }

    QString probePath() const { return m_runtime.filePath(QStringLiteral("item-probe")); }

    // The sign-in form's e-mail row, once it shows in a window that has
    // drawn; empty when the program ended or never got there.
    QJsonObject waitForSignInWindow()
    {
        QLocalSocket probe;
        QJsonObject found;
        spinUntil([&] {
            if (m_program->state() == QProcess::NotRunning)
                return true;
            if (probe.state() != QLocalSocket::ConnectedState) {
                probe.connectToServer(probePath());
                if (!probe.waitForConnected(100))
                    return false;
            }
            const QJsonObject row = ask(probe, {{"items", "emailRow"}}).value("items").toArray().first().toObject();
            if (!row.value("windowExposed").toBool() || !row.value("visible").toBool())
                return false;
            const QJsonArray frames = ask(probe, {{"frames", true}}).value("frames").toArray();
            for (const QJsonValue& window : frames)
                if (window.toObject().value("swapped").toInt() > 0)
                    found = row;
            return !found.isEmpty();
        }, 4 * kTestPatienceMs);
        return found;
    }

    static QJsonObject ask(QLocalSocket& probe, const QJsonObject& request)
    {
        probe.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        probe.flush();
        while (!probe.canReadLine())
            if (!probe.waitForReadyRead(kTestPatienceMs))
                return {};
        return QJsonDocument::fromJson(probe.readLine()).object();
    }

    // The main window's size on the X server against its size in points.
    double displayScale()
    {
        QLocalSocket probe;
        probe.connectToServer(probePath());
        if (!probe.waitForConnected(kTestPatienceMs))
            return 0;
        for (const QJsonValue& value : ask(probe, {{"windows", true}}).value("windows").toArray()) {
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
        EXPECT_FALSE(output.contains("AA_ShareOpenGLContexts")) << output.constData();
        // Ended as the session ends it, so the next start finds no crash to report.
        m_program->terminate();
        EXPECT_TRUE(m_program->waitForFinished(kTestPatienceMs));
        QFile::remove(paths().logFile(QStringLiteral("runtime-debug.log")));
    }

    static std::unique_ptr<PrivateDisplay> display;
    QTemporaryDir m_runtime;
    QTemporaryDir m_emptyFolder;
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
