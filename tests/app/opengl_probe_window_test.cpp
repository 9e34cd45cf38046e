#include "app/SceneGraphBackend.h"

#include <gtest/gtest.h>

namespace {

// Xvfb leaves Mesa only its software rasteriser: a context is made, and its
// renderer is known for one.
TEST(OpenGLProbeTest, MesasRasteriserUnderXvfbIsKnownForSoftware)
{
    const OpenGLProbe probe = probeOpenGL();
    if (!probe.contextMade)
        GTEST_SKIP() << "no OpenGL here at all";
    EXPECT_FALSE(probe.renderer.isEmpty());
    EXPECT_TRUE(isSoftwareRasteriser(probe.renderer)) << qPrintable(probe.renderer);
}

} // namespace
