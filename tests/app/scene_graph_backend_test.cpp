/*
 * Checks in three steps how the program picks between the OpenGL and the software scene graph.
 * Handmade GraphicsFacts go through chooseSceneGraphBackend and sceneGraphChoiceNeedsOpenGLProbe,
 * which need no display. Then readGraphicsFacts fills the same structure from a pretended
 * environment, device folder and X server, passed in as GraphicsFactSources. Last, the query that
 * asks an X server about direct rendering runs against a real Xvfb.
 */
#include "app/SceneGraphBackend.h"

#include "TestPatience.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    GraphicsFacts facts;
    SceneGraphBackend expected;
};

// What the devices and the X server say. dri has three states: the server offers direct rendering,
// it refuses, or there is no answer, as under Wayland.
struct Machine {
    bool renderNode = false;
    bool nvidia = false;
    std::optional<bool> dri;
};

struct Environment {
    QString requested;
    bool softwareOpenGL = false;
    bool indirectOpenGL = false;
};

// An empty probe means that no context has been tried yet, which is not the same as noContext,
// where one was tried and failed.
GraphicsFacts facts(Machine machine, std::optional<OpenGLProbe> probe = std::nullopt, Environment environment = {})
{
    // Filled by position, so the order must follow the fields of GraphicsFacts: two swapped flags
    // would still compile and quietly test another machine.
    return {environment.requested, environment.softwareOpenGL, environment.indirectOpenGL, machine.renderNode,
            machine.nvidia, machine.dri, std::move(probe)};
}

const Machine gpuUnderX{true, false, true};
const Machine gpuUnderWayland{true, false, std::nullopt};
const Machine xvfbOnAGpu{true, false, false};
const Machine noGpu{false, false, true};
// No render node and no direct rendering, yet OpenGL is expected: the device alone speaks for it.
const Machine nvidia{false, true, false};
// This name contains "LLVM 15.0.6" just as llvmpipe's does, so a search for LLVM alone would take
// a GPU for a software rasteriser.
const OpenGLProbe radeon{true, QStringLiteral("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)")};
const OpenGLProbe llvmpipe{true, QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")};
const OpenGLProbe softpipe{true, QStringLiteral("softpipe")};
const OpenGLProbe swrast{true, QStringLiteral("Software Rasterizer")};
const OpenGLProbe noContext{false, {}};

TEST(SceneGraphBackendTest, OpenGLOnlyWhereAGpuDrawsIt)
{
    const SceneGraphBackend gl = SceneGraphBackend::openGL;
    const SceneGraphBackend sw = SceneGraphBackend::software;
    // Rows often differ in one fact. xvfbOnAGpu is gpuUnderX with dri false instead of true, and
    // that alone turns the choice from OpenGL to software. The "rhi" row on noGpu has llvmpipe and
    // both environment flags against it and still expects OpenGL, because a request outranks the
    // rest.
    const Case cases[] = {
        // Before the application object: the facts alone.
        {"GPU under an X server with DRI3", facts(gpuUnderX), gl},
        {"GPU under Wayland", facts(gpuUnderWayland), gl},
        {"no GPU at all", facts(noGpu), sw},
        {"no GPU, Wayland", facts({false, false, std::nullopt}), sw},
        {"GPU, but Xvfb offers no direct rendering", facts(xvfbOnAGpu), sw},
        {"NVIDIA's driver renders through its own GLX", facts(nvidia), gl},
        // Once a context was tried.
        {"a GPU draws the context", facts(gpuUnderX, radeon), gl},
        {"NVIDIA draws it", facts(nvidia, OpenGLProbe{true, QStringLiteral("NVIDIA GeForce GTX 1650/PCIe/SSE2")}), gl},
        {"no context can be made (driver missing)", facts(gpuUnderX, noContext), sw},
        {"NVIDIA without a context", facts(nvidia, noContext), sw},
        {"llvmpipe draws it though a GPU is there", facts(gpuUnderX, llvmpipe), sw},
        {"softpipe draws it", facts(gpuUnderWayland, softpipe), sw},
        {"classic swrast draws it", facts(gpuUnderX, swrast), sw},
        {"Intel through Mesa", facts(gpuUnderX, OpenGLProbe{true, QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")}), gl},
        {"a virtual machine's GPU passed through (virgl)", facts(gpuUnderX, OpenGLProbe{true, QStringLiteral("virgl (AMD Radeon RX 6600)")}), gl},
        // The environment holds before anything the machine says.
        {"Mesa told to rasterise in software", facts(gpuUnderX, radeon, {{}, true, false}), sw},
        {"indirect GLX, as over ssh -X", facts(gpuUnderX, radeon, {{}, false, true}), sw},
        {"the user asked for the software scene graph", facts(gpuUnderX, radeon, {QStringLiteral("software")}), sw},
        {"the user asked for the default one", facts(noGpu, llvmpipe, {QStringLiteral("rhi"), true, true}), gl},
        {"the user asked for OpenGL where no context can be made", facts(noGpu, noContext, {QStringLiteral("rhi")}), gl},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSceneGraphBackend(c.facts), c.expected) << c.name;
    // A context is made only where the facts promise a GPU and nobody chose.
    EXPECT_TRUE(sceneGraphChoiceNeedsOpenGLProbe(facts(gpuUnderX)));
    // Probed although dri is false: for this device the server's answer does not count, while the
    // same answer rules out xvfbOnAGpu in the next line.
    EXPECT_TRUE(sceneGraphChoiceNeedsOpenGLProbe(facts(nvidia)));
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(xvfbOnAGpu)));
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(noGpu)));
    // The request settles the choice, so making a context could not change it.
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(gpuUnderX, std::nullopt, {QStringLiteral("rhi")})));
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(gpuUnderX, std::nullopt, {{}, false, true})));
}

// A machine as the facts read it: its environment, the device nodes in a
// folder of its own, and the X server's answer (asked for at most once).
struct FactsMachine {
    // A variable missing here reads as an empty value, which is how the tests express "unset".
    QHash<QByteArray, QByteArray> environment = {};
    QStringList devices = {}; // below the device folder: "dri/renderD128", "nvidiactl"
    std::optional<bool> serverAnswer = {};
};

struct ReadFacts {
    GraphicsFacts facts;
    QByteArray displayAsked; // the display the X server was asked about; empty when not asked
    // Kept apart from displayAsked, since a request for an empty display name would otherwise look
    // like none at all.
    bool asked = false;
};

// Builds the pretended machine, reads its facts and records whether the X server was consulted.
// The folder and the callbacks refer to locals, so the sources must not be used after this
// returns.
ReadFacts readFacts(const FactsMachine& machine)
{
    QTemporaryDir devices;
    for (const QString& device : machine.devices) {
        // For "dri/renderD128" this makes "dri"; for "nvidiactl" the path is ".", which is already
        // there.
        QDir(devices.path()).mkpath(QFileInfo(device).path());
        // An ordinary empty file stands in for the device node, so the facts can rest on its name
        // and place but not on opening a real device.
        QFile node(devices.filePath(device));
        EXPECT_TRUE(node.open(QIODevice::WriteOnly));
    }
    ReadFacts read;
    GraphicsFactSources sources;
    sources.variable = [&](const char* name) { return machine.environment.value(name); };
    sources.deviceFolder = devices.path();
    // Called from inside readGraphicsFacts, if at all. A second call fails the test, and the
    // answer is the machine's own, including no answer.
    sources.directRendering = [&](const QByteArray& display) {
        EXPECT_FALSE(read.asked) << "the X server asked twice";
        read.asked = true;
        read.displayAsked = display;
        return machine.serverAnswer;
    };
    // Only the facts member is assigned, so what the callback noted in read during the call is
    // kept.
    read.facts = readGraphicsFacts(sources);
    return read;
}

// Every fact read from its source: the user's choice of scene graph (either
// variable), Mesa told to rasterise in software or to render through the X
// server, a render node or NVIDIA's device; the X server asked only where it
// could change the choice, on the display the environment names.
TEST(SceneGraphBackendTest, TheFactsComeFromTheEnvironmentTheDevicesAndTheXServer)
{
    const QByteArray display = ":7";
    const QStringList renderNode{QStringLiteral("dri/card0"), QStringLiteral("dri/renderD128")};
    // The expected columns follow the order of the fields below. " True " counts as set, so blanks
    // and letter case are ignored, while "0", "false" and "no" count as unset. With both scene
    // graph variables present, QT_QUICK_BACKEND's "software" wins over QMLSCENE_DEVICE's "rhi".
    // The nvidiactl row names a display and still expects no question to the server.
    const struct {
        const char* name;
        FactsMachine machine;
        QString requested;
        bool software;
        bool indirect;
        bool renderNode;
        bool nvidia;
        bool asked;
    } cases[] = {
        {"nothing set, no device", {}, {}, false, false, false, false, false},
        {"a render node under X", {{{"DISPLAY", display}}, renderNode, true}, {}, false, false, true, false, true},
        {"a card without a render node", {{{"DISPLAY", display}}, {QStringLiteral("dri/card0")}, true}, {}, false, false,
         false, false, false},
        {"NVIDIA's device", {{{"DISPLAY", display}}, {QStringLiteral("nvidiactl")}, false}, {}, false, false, false, true,
         false},
        {"QT_QUICK_BACKEND", {{{"QT_QUICK_BACKEND", "software"}, {"QMLSCENE_DEVICE", "rhi"}}, renderNode, true},
         QStringLiteral("software"), false, false, true, false, false},
        {"QMLSCENE_DEVICE where QT_QUICK_BACKEND is unset", {{{"QMLSCENE_DEVICE", "rhi"}}, renderNode, true},
         QStringLiteral("rhi"), false, false, true, false, false},
        {"LIBGL_ALWAYS_SOFTWARE=1", {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, renderNode, true}, {}, true, false, true, false,
         false},
        {"LIBGL_ALWAYS_SOFTWARE=true", {{{"LIBGL_ALWAYS_SOFTWARE", " True "}}}, {}, true, false, false, false, false},
        {"LIBGL_ALWAYS_SOFTWARE=0", {{{"LIBGL_ALWAYS_SOFTWARE", "0"}, {"DISPLAY", display}}, renderNode, true}, {}, false,
         false, true, false, true},
        {"LIBGL_ALWAYS_SOFTWARE=false", {{{"LIBGL_ALWAYS_SOFTWARE", "false"}}}, {}, false, false, false, false, false},
        {"LIBGL_ALWAYS_SOFTWARE=no", {{{"LIBGL_ALWAYS_SOFTWARE", "no"}}}, {}, false, false, false, false, false},
        {"GALLIUM_DRIVER=llvmpipe", {{{"GALLIUM_DRIVER", "llvmpipe"}}, renderNode, true}, {}, true, false, true, false,
         false},
        {"GALLIUM_DRIVER=softpipe", {{{"GALLIUM_DRIVER", "SoftPipe\n"}}}, {}, true, false, false, false, false},
        {"GALLIUM_DRIVER=swr", {{{"GALLIUM_DRIVER", "swr"}}}, {}, true, false, false, false, false},
        {"GALLIUM_DRIVER of a GPU", {{{"GALLIUM_DRIVER", "radeonsi"}, {"DISPLAY", display}}, renderNode, true}, {}, false,
         false, true, false, true},
        {"LIBGL_ALWAYS_INDIRECT=1", {{{"LIBGL_ALWAYS_INDIRECT", "1"}}, renderNode, true}, {}, false, true, true, false,
         false},
        {"LIBGL_ALWAYS_INDIRECT=0", {{{"LIBGL_ALWAYS_INDIRECT", "0"}, {"DISPLAY", display}}, renderNode, true}, {}, false,
         false, true, false, true},
    };
    for (const auto& c : cases) {
        const ReadFacts read = readFacts(c.machine);
        EXPECT_EQ(read.facts.requestedBackend, c.requested) << c.name;
        EXPECT_EQ(read.facts.softwareOpenGLRequested, c.software) << c.name;
        EXPECT_EQ(read.facts.indirectOpenGLRequested, c.indirect) << c.name;
        EXPECT_EQ(read.facts.hasRenderNode, c.renderNode) << c.name;
        EXPECT_EQ(read.facts.hasNvidiaDevice, c.nvidia) << c.name;
        EXPECT_EQ(read.asked, c.asked) << c.name;
        // Reading the facts makes no context, so the probe is still empty at this stage.
        EXPECT_FALSE(read.facts.openGL) << c.name;
        if (c.asked) {
            EXPECT_EQ(read.displayAsked, display) << c.name;
            EXPECT_EQ(read.facts.xServerOffersDirectRendering, c.machine.serverAnswer) << c.name;
        } else {
            // Several of these machines have an answer ready, so a value here would show that it
            // was taken without being expected.
            EXPECT_EQ(read.facts.xServerOffersDirectRendering, std::nullopt) << c.name;
        }
    }
    // The server's three answers reach the facts as they came.
    for (const std::optional<bool> answer : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        // With the empty answer the fact looks the same as when nobody asked; only read.asked
        // tells the two apart.
        const ReadFacts read = readFacts({{{"DISPLAY", display}}, renderNode, answer});
        EXPECT_TRUE(read.asked);
        EXPECT_EQ(read.facts.xServerOffersDirectRendering, answer);
    }
}

// Xvfb has no DRI: whatever GPU the machine has, OpenGL under it would run
// on llvmpipe.
TEST(SceneGraphBackendTest, XvfbOffersNoDirectRendering)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    QProcess server;
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output, so it cannot clash with one already running.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // The number is written once the server is ready for clients, so this also waits for its
    // start.
    ASSERT_TRUE(server.waitForReadyRead(kTestPatienceMs));
    // The output ends in a newline, which must go: "99\n" becomes ":99".
    const QByteArray display = ":" + server.readAllStandardOutput().trimmed();
    // The result is an optional, and an empty one does not equal false, so a server that could not
    // be reached fails here.
    EXPECT_EQ(xServerOffersDirectRendering(display), false);
    server.terminate();
    // Waits for the end because destroying a QProcess that still runs kills it.
    server.waitForFinished(kTestPatienceMs);
    // No server gives an empty result rather than false, which keeps "unknown" apart from
    // "refused".
    EXPECT_EQ(xServerOffersDirectRendering(":4097"), std::nullopt) << "no server there";
    EXPECT_EQ(xServerOffersDirectRendering(""), std::nullopt);
}

} // namespace
