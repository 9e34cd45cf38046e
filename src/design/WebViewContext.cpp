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
    if (QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        shareOpenGLContexts();
}

void WebViewContext::shareOpenGLContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    webViewContext = new QOpenGLContext;
    webViewContext->create();
    qt_gl_set_global_share_context(webViewContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // After the web engine's own end (added later, so run earlier), while
    // the platform is still there.
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete std::exchange(webViewContext, nullptr);
    });
}
