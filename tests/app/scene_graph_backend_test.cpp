#include "app/SceneGraphBackend.h"

#include "TestPatience.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    GraphicsFacts facts;
    SceneGraphBackend expected;
};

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

GraphicsFacts facts(Machine machine, std::optional<OpenGLProbe> probe = std::nullopt, Environment environment = {})
{
    return {environment.requested, environment.softwareOpenGL, environment.indirectOpenGL, machine.renderNode,
            machine.nvidia, machine.dri, std::move(probe)};
}

const Machine gpuUnderX{true, false, true};
const Machine gpuUnderWayland{true, false, std::nullopt};
const Machine xvfbOnAGpu{true, false, false};
const Machine noGpu{false, false, true};
const Machine nvidia{false, true, false};
const OpenGLProbe radeon{true, QStringLiteral("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)")};
const OpenGLProbe llvmpipe{true, QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")};
const OpenGLProbe softpipe{true, QStringLiteral("softpipe")};
const OpenGLProbe swrast{true, QStringLiteral("Software Rasterizer")};
const OpenGLProbe noContext{false, {}};

TEST(SceneGraphBackendTest, OpenGLOnlyWhereAGpuDrawsIt)
{
    const SceneGraphBackend gl = SceneGraphBackend::openGL;
    const SceneGraphBackend sw = SceneGraphBackend::software;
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
    EXPECT_TRUE(sceneGraphChoiceNeedsOpenGLProbe(facts(nvidia)));
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(xvfbOnAGpu)));
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(noGpu)));
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(gpuUnderX, std::nullopt, {QStringLiteral("rhi")})));
    EXPECT_FALSE(sceneGraphChoiceNeedsOpenGLProbe(facts(gpuUnderX, std::nullopt, {{}, false, true})));
}

// Xvfb has no DRI: whatever GPU the machine has, OpenGL under it would run
// on llvmpipe.
TEST(SceneGraphBackendTest, XvfbOffersNoDirectRendering)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForReadyRead(kTestPatienceMs));
    const QByteArray display = ":" + server.readAllStandardOutput().trimmed();
    EXPECT_EQ(xServerOffersDirectRendering(display), false);
    server.terminate();
    server.waitForFinished(kTestPatienceMs);
    EXPECT_EQ(xServerOffersDirectRendering(":4097"), std::nullopt) << "no server there";
    EXPECT_EQ(xServerOffersDirectRendering(""), std::nullopt);
}

} // namespace
