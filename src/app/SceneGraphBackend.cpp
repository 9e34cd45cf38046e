/*
 * Decides between OpenGL and the software scene graph from one set of facts. readGraphicsFacts
 * gathers environment variables, device nodes and, where needed, the X server's answer;
 * chooseSceneGraphBackend turns them into a choice, provisional while the facts hold no probe
 * result. probeOpenGL supplies that result, and choosing again with it can turn OpenGL into
 * software but not the reverse.
 */
#include "app/SceneGraphBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// An unset variable reads as empty, so false; "off" counts as true, since only 0, false and no are
// refused.
bool truthy(const QByteArray& value)
{
    const QByteArray v = value.trimmed().toLower();
    return !v.isEmpty() && v != "0" && v != "false" && v != "no";
}

bool serverHasExtension(xcb_connection_t* c, const char* name)
{
    // The caller owns an xcb reply and must release it with free(); a failed query gives null,
    // read as not offered.
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply && reply->present;
}

} // namespace

std::optional<bool> xServerOffersDirectRendering(const QByteArray& display)
{
    if (display.isEmpty())
        return std::nullopt;
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    // xcb_connect reports failure through a non-null connection in an error state, which must
    // still be disconnected to free it.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return std::nullopt;
    }
    const bool direct = serverHasExtension(c, "DRI3") || serverHasExtension(c, "DRI2");
    xcb_disconnect(c);
    return direct;
}

bool isSoftwareRasteriser(const QString& renderer)
{
    // llvmpipe, softpipe and the classic swrast ("Software Rasterizer").
    static const char* const names[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    const QString lower = renderer.toLower();
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return lower.contains(QLatin1String(name)); });
}

// Comparing the optional with false lets an unknown answer count as yes: a render node without an
// X display (empty) is probed, one whose X server answered false is not.
bool sceneGraphChoiceNeedsOpenGLProbe(const GraphicsFacts& facts)
{
    if (!facts.requestedBackend.isEmpty() || facts.softwareOpenGLRequested || facts.indirectOpenGLRequested)
        return false;
    // No GPU; or Xvfb, VNC and remote X servers, which leave Mesa only llvmpipe.
    return facts.hasNvidiaDevice || (facts.hasRenderNode && facts.xServerOffersDirectRendering != false);
}

SceneGraphBackend chooseSceneGraphBackend(const GraphicsFacts& facts)
{
    // The user's own choice holds ("rhi" or any other name: not ours to replace).
    if (!facts.requestedBackend.isEmpty())
        return facts.requestedBackend == QLatin1String("software") ? SceneGraphBackend::software
                                                                  : SceneGraphBackend::openGL;
    if (!sceneGraphChoiceNeedsOpenGLProbe(facts))
        return SceneGraphBackend::software;
    // Without a probe OpenGL stands; a probe reporting "llvmpipe (LLVM 15.0.6, 256 bits)" moves
    // the choice to software.
    if (facts.openGL && (!facts.openGL->contextMade || isSoftwareRasteriser(facts.openGL->renderer)))
        return SceneGraphBackend::software;
    return SceneGraphBackend::openGL;
}

GraphicsFacts readGraphicsFacts(const GraphicsFactSources& sources)
{
    GraphicsFacts facts;
    facts.requestedBackend = QString::fromLocal8Bit(sources.variable("QT_QUICK_BACKEND"));
    if (facts.requestedBackend.isEmpty())
        facts.requestedBackend = QString::fromLocal8Bit(sources.variable("QMLSCENE_DEVICE"));
    const QByteArray gallium = sources.variable("GALLIUM_DRIVER").trimmed().toLower();
    facts.softwareOpenGLRequested = truthy(sources.variable("LIBGL_ALWAYS_SOFTWARE")) || gallium == "llvmpipe"
                                    || gallium == "softpipe" || gallium == "swr";
    facts.indirectOpenGLRequested = truthy(sources.variable("LIBGL_ALWAYS_INDIRECT"));
    const QDir devices(sources.deviceFolder);
    // QDir does not count device nodes as regular files, so QDir::System is needed to list a name
    // such as renderD128.
    facts.hasRenderNode = !QDir(devices.filePath(QStringLiteral("dri")))
                               .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)
                               .isEmpty();
    facts.hasNvidiaDevice = QFileInfo::exists(devices.filePath(QStringLiteral("nvidiactl")));
    // Only asked where it could change the answer.
    if (facts.requestedBackend.isEmpty() && !facts.softwareOpenGLRequested && !facts.indirectOpenGLRequested
        && !facts.hasNvidiaDevice && facts.hasRenderNode)
        facts.xServerOffersDirectRendering = sources.directRendering(sources.variable("DISPLAY"));
    return facts;
}

OpenGLProbe probeOpenGL()
{
    OpenGLProbe probe;
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    context.setShareContext(QOpenGLContext::globalShareContext());
    // The version is checked after create(), when format() holds what was really obtained; a 1.4
    // context is refused, leaving contextMade false.
    if (!context.create() || context.format().majorVersion() < 2 || !context.makeCurrent(&surface))
        return probe;
    probe.contextMade = true;
    // glGetString needs the context current and may return null; the renderer then stays empty,
    // which isSoftwareRasteriser does not match.
    if (const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)))
        probe.renderer = QString::fromLatin1(renderer);
    context.doneCurrent();
    return probe;
}
