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

GraphicsFacts facts(QString requested, bool softwareRequested, bool renderNode, bool nvidia, std::optional<bool> dri,
                    bool fractionalScale = false)
{
    return {std::move(requested), softwareRequested, renderNode, nvidia, dri, fractionalScale};
}

TEST(SceneGraphBackendTest, SoftwareWhereOpenGLWouldBeRasterisedOnTheCpu)
{
    const SceneGraphBackend gl = SceneGraphBackend::openGL;
    const SceneGraphBackend sw = SceneGraphBackend::software;
    const Case cases[] = {
        {"GPU under an X server with DRI3", facts({}, false, true, false, true), gl},
        {"GPU under Wayland", facts({}, false, true, false, std::nullopt), gl},
        {"no GPU at all", facts({}, false, false, false, true), sw},
        {"no GPU, Wayland", facts({}, false, false, false, std::nullopt), sw},
        {"GPU, but Xvfb offers no direct rendering", facts({}, false, true, false, false), sw},
        {"Mesa told to rasterise in software", facts({}, true, true, false, true), sw},
        {"NVIDIA's driver renders through its own GLX", facts({}, false, false, true, false), gl},
        {"the user asked for the software scene graph", facts(QStringLiteral("software"), false, true, false, true), sw},
        {"the user asked for the default one", facts(QStringLiteral("rhi"), true, false, false, false), gl},
        {"no GPU at a fractional display scale", facts({}, false, false, false, true, true), gl},
        {"Xvfb at a fractional display scale", facts({}, false, true, false, false, true), gl},
        {"Mesa told to rasterise in software, fractional scale", facts({}, true, true, false, true, true), gl},
        {"the user asked for software at a fractional scale", facts(QStringLiteral("software"), false, false, false, true, true), sw},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSceneGraphBackend(c.facts), c.expected) << c.name;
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
