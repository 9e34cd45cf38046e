#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Which scene graph draws the windows. Where OpenGL would run on a software
// rasteriser (Mesa's llvmpipe: no GPU, or an X server without direct
// rendering such as Xvfb), Qt's software scene graph draws instead: it
// repaints only what changed, where llvmpipe redraws the whole window at
// every change, and it never loads Mesa (tens of megabytes and a second of
// start on a busy machine). The facts are read before the application object
// exists, without loading any OpenGL library, since the choice must be made
// before then; at a display scale that is not a whole number (known only once
// it exists) OpenGL draws even on llvmpipe: the software scene graph draws a
// rounded rectangle as corner images and fills at whole logical points, which
// at a fractional scale meet between device pixels and leave hairline seams
// through the cards and the text on them.
enum class SceneGraphBackend { openGL, software };

struct GraphicsFacts {
    // QT_QUICK_BACKEND (or QMLSCENE_DEVICE) as the user set it; empty when unset.
    QString requestedBackend;
    // Mesa told to rasterise in software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER).
    bool softwareOpenGLRequested = false;
    // A GPU Mesa may render on: a DRM render node.
    bool hasRenderNode = false;
    // NVIDIA's own driver, which renders through its own GLX, not through DRI.
    bool hasNvidiaDevice = false;
    // For an X display: whether its server offers Mesa direct rendering
    // (DRI3 or DRI2). Empty without an X display (Wayland, offscreen) or when
    // it does not answer.
    std::optional<bool> xServerOffersDirectRendering;
    // A screen's display scale (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS,
    // Xft.dpi, as Qt found it) is not a whole number.
    bool fractionalDisplayScale = false;
};

SceneGraphBackend chooseSceneGraphBackend(const GraphicsFacts& facts);
// The facts of this process and machine: its environment, /dev, and the X
// server named by DISPLAY (over a connection of its own, closed at once).
GraphicsFacts readGraphicsFacts();
// Whether the X server of `display` offers direct rendering; empty when
// there is none or it does not answer.
std::optional<bool> xServerOffersDirectRendering(const QByteArray& display);
// Whether a screen of the running application has a display scale that is
// not a whole number.
bool anyScreenScaledFractionally();
