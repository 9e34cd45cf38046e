#include "app/SceneGraphBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool truthy(const QByteArray& value)
{
    const QByteArray v = value.trimmed().toLower();
    return !v.isEmpty() && v != "0" && v != "false" && v != "no";
}

bool serverHasExtension(xcb_connection_t* c, const char* name)
{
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
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return std::nullopt;
    }
    const bool direct = serverHasExtension(c, "DRI3") || serverHasExtension(c, "DRI2");
    xcb_disconnect(c);
    return direct;
}

SceneGraphBackend chooseSceneGraphBackend(const GraphicsFacts& facts)
{
    // The user's own choice holds ("rhi" or any other name: not ours to replace).
    if (!facts.requestedBackend.isEmpty())
        return facts.requestedBackend == QLatin1String("software") ? SceneGraphBackend::software
                                                                  : SceneGraphBackend::openGL;
    // Seams at a fractional scale cost more than llvmpipe's drawing.
    if (facts.fractionalDisplayScale)
        return SceneGraphBackend::openGL;
    if (facts.softwareOpenGLRequested)
        return SceneGraphBackend::software;
    if (facts.hasNvidiaDevice)
        return SceneGraphBackend::openGL;
    // No GPU; or Xvfb, VNC and remote X servers, which leave Mesa only llvmpipe.
    if (!facts.hasRenderNode || facts.xServerOffersDirectRendering == false)
        return SceneGraphBackend::software;
    return SceneGraphBackend::openGL;
}

GraphicsFacts readGraphicsFacts()
{
    GraphicsFacts facts;
    facts.requestedBackend = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (facts.requestedBackend.isEmpty())
        facts.requestedBackend = qEnvironmentVariable("QMLSCENE_DEVICE");
    const QByteArray gallium = qgetenv("GALLIUM_DRIVER").trimmed().toLower();
    facts.softwareOpenGLRequested = truthy(qgetenv("LIBGL_ALWAYS_SOFTWARE")) || gallium == "llvmpipe"
                                    || gallium == "softpipe" || gallium == "swr";
    facts.hasRenderNode = !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
    facts.hasNvidiaDevice = QFileInfo::exists(QStringLiteral("/dev/nvidiactl"));
    // Only asked where it could change the answer.
    if (facts.requestedBackend.isEmpty() && !facts.softwareOpenGLRequested && !facts.hasNvidiaDevice
        && facts.hasRenderNode)
        facts.xServerOffersDirectRendering = xServerOffersDirectRendering(qgetenv("DISPLAY"));
    return facts;
}

bool anyScreenScaledFractionally()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [](const QScreen* screen) {
        const qreal ratio = screen->devicePixelRatio();
        return std::abs(ratio - std::round(ratio)) > 0.001;
    });
}
