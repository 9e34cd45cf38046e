#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Which scene graph draws the windows. Where OpenGL would run on a software
// rasteriser (Mesa's llvmpipe: no GPU, or an X server without direct
// rendering such as Xvfb), Qt's software scene graph draws instead: it
// repaints only what changed, where llvmpipe redraws the whole window at
// every change (five to ten times the CPU, more at a fractional display
// scale, where the window has more pixels), and it never loads Mesa (tens of
// megabytes and a second of start on a busy machine). The facts of the
// machine are read before the application object exists, without loading
// any OpenGL library; where they promise a GPU, a context made once the
// application object exists, before the first window, has the last word: a
// context that cannot be made (indirect GLX over `ssh -X`, a driver that
// is missing) would leave no window at all, and one drawn by a software
// rasteriser costs what the facts meant to avoid. The display scale does
// not enter: at a fractional scale the software scene graph draws our
// rounded surfaces without seams too (`RoundedSurface`).
enum class SceneGraphBackend { openGL, software };

// What a context made before the first window told of OpenGL here.
struct OpenGLProbe {
    // Made and current on an offscreen surface, OpenGL 2 or later: what the
    // scene graph needs.
    bool contextMade = false;
    // GL_RENDERER, as "llvmpipe (LLVM 15.0.6, 256 bits)" or "AMD Radeon …".
    QString renderer;
};

struct GraphicsFacts {
    // QT_QUICK_BACKEND (or QMLSCENE_DEVICE) as the user set it; empty when unset.
    QString requestedBackend;
    // Mesa told to rasterise in software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER).
    bool softwareOpenGLRequested = false;
    // GLX told to render through the X server (LIBGL_ALWAYS_INDIRECT, as for
    // a program shown over `ssh -X`): OpenGL 1.4 at best.
    bool indirectOpenGLRequested = false;
    // A GPU Mesa may render on: a DRM render node.
    bool hasRenderNode = false;
    // NVIDIA's own driver, which renders through its own GLX, not through DRI.
    bool hasNvidiaDevice = false;
    // For an X display: whether its server offers Mesa direct rendering
    // (DRI3 or DRI2). Empty without an X display (Wayland, offscreen) or when
    // it does not answer.
    std::optional<bool> xServerOffersDirectRendering;
    // Empty until a context was tried.
    std::optional<OpenGLProbe> openGL;
};

// Whether the X server of `display` offers direct rendering; empty when
// there is none or it does not answer.
std::optional<bool> xServerOffersDirectRendering(const QByteArray& display);

// Where the facts are read: the process's environment, the device folder
// and the X server named by DISPLAY (over a connection of its own, closed at
// once). Tests give their own.
struct GraphicsFactSources {
    std::function<QByteArray(const char* name)> variable = [](const char* name) { return qgetenv(name); };
    QString deviceFolder = QStringLiteral("/dev");
    std::function<std::optional<bool>(const QByteArray& display)> directRendering = &xServerOffersDirectRendering;
};

SceneGraphBackend chooseSceneGraphBackend(const GraphicsFacts& facts);
// Whether the facts leave the choice to a context made now (the application
// object exists): where they promise a GPU and nobody chose.
bool sceneGraphChoiceNeedsOpenGLProbe(const GraphicsFacts& facts);
// Whether a GL_RENDERER names one of Mesa's software rasterisers.
bool isSoftwareRasteriser(const QString& renderer);
// The facts of this process and machine; the X server is asked only where
// its answer could change the choice.
GraphicsFacts readGraphicsFacts(const GraphicsFactSources& sources = {});
// Makes an OpenGL context on an offscreen surface (sharing with the
// application's shared context, as the scene graph's would) and reads its
// renderer. Needs the application object.
OpenGLProbe probeOpenGL();
