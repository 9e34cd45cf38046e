#include "design/WebViewContext.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>

#include <utility>

// Qt's own setter of the context every OpenGL context shares with, which
// QGuiApplication calls at its start when asked to share contexts; exported
// by QtGui, declared in none of its public headers.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
QOpenGLContext* webViewContext = nullptr;
} // namespace

void WebViewContext::prepare()
{
    // Where OpenGL was chosen, the application object made one at its start.
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software") || QOpenGLContext::globalShareContext())
        return;
    webViewContext = new QOpenGLContext;
    webViewContext->create();
    // The web view reads the context itself; the attribute would only say
    // (with a warning) that it came after the application object.
    qt_gl_set_global_share_context(webViewContext);
    // After the web engine's own end (added later, so run earlier), while
    // the platform is still there.
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete std::exchange(webViewContext, nullptr);
    });
}
