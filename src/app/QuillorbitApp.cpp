#include "app/QuillorbitApp.h"

#include "app/FileDialogs.h"
#include "app/QuillorbitApplicationDelegate.h"
#include "app/SceneGraphBackend.h"
#include "app/WindowChrome.h"
#include "app/WindowGeometry.h"
#include "diagnostics/DebugLog.h"
#include "diagnostics/StartupTrace.h"
#include "mainwindow/SetupWindowController.h"
#include "overlay/FloatingOverlayController.h"
#include "overlay/OverlayPanelHost.h"
#include "overlay/X11PanelHints.h"
#include "sheets/SettingsSheetController.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/Services.h"
#include "viewmodel/WindowControl.h"
#include "viewmodelqml/ViewModelAccess.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQuickStyle>
#include <QTranslator>

#include <algorithm>

#include <unistd.h>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>

namespace {
QuillorbitApp* runningApp = nullptr;
} // namespace

// The main window as the session sees it: minimised when a session starts,
// restored at its end.
struct QuillorbitApp::PrimaryWindowAdapter final : PrimaryWindow {
    explicit PrimaryWindowAdapter(QWindow* window) : window(window) {}
    void minimize() override
    {
        if (window)
            window->showMinimized();
    }
    void restore() override
    {
        if (!window)
            return;
        window->showNormal();
        window->raise();
        window->requestActivate();
    }
    QPointer<QWindow> window;
};

// The overlay panel as the application builds it: from the application's
// QML engine, its root view reading the one view model.
struct QuillorbitApp::OverlayHost final : OverlayPanelHost {
    explicit OverlayHost(QuillorbitApp& app) : app(app) {}
    QQuickWindow* buildPanel(const QVariantMap& properties) override
    {
        return app.buildWindow(QStringLiteral("Overlay/qml/OverlayPanelWindow"), properties);
    }
    AppViewModel& viewModel() override { return app.viewModel(); }
    QWindow* mainWindow() const override { return app.m_mainWindow; }
    QuillorbitApp& app;
};

SceneGraphBackend prepareApplicationProcess()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!QFileInfo::exists(QStringLiteral("/dev/dri")))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --disable-gpu");
    const SceneGraphBackend backend = chooseSceneGraphBackend(readGraphicsFacts());
    if (backend == SceneGraphBackend::software) {
        // The web engine composits in software too, and nothing loads OpenGL.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    } else {
        // What the web engine needs of the process, without loading it: its
        // library and Chromium start with the first web view shown, so a
        // start that shows none never pays for them.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    }
    return backend;
}

SceneGraphBackend confirmSceneGraphBackend()
{
    if (QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return SceneGraphBackend::software;
    const QList<QWindow*> windows = QGuiApplication::allWindows();
    // Too late once a window draws.
    if (std::any_of(windows.begin(), windows.end(), [](QWindow* w) { return qobject_cast<QQuickWindow*>(w); }))
        return SceneGraphBackend::openGL;
    GraphicsFacts facts = readGraphicsFacts();
    if (!sceneGraphChoiceNeedsOpenGLProbe(facts))
        return chooseSceneGraphBackend(facts);
    facts.openGL = probeOpenGL();
    const SceneGraphBackend backend = chooseSceneGraphBackend(facts);
    debugLog(QStringLiteral("app"), QStringLiteral("OpenGL here: %1")
                                        .arg(facts.openGL->contextMade ? facts.openGL->renderer
                                                                       : QStringLiteral("no context could be made")));
    if (backend == SceneGraphBackend::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return backend;
}

namespace {
// Qt 6 moved the file icon provider's words ("Folder", "Drive", …) out of
// the file dialog's context; Debian's Chinese catalogue still has them only
// under the old one, so the dialogs read "Folder" in English. They are
// looked up where the catalogue keeps them.
class MovedContextTranslator final : public QTranslator {
public:
    MovedContextTranslator(const QTranslator& catalogue, QObject* parent) : QTranslator(parent), m_catalogue(catalogue) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        const QString text = m_catalogue.translate("QFileDialog", sourceText, disambiguation, n);
        return text.isEmpty() ? m_catalogue.translate("QFileDialog", sourceText, nullptr, n) : text;
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator& m_catalogue;
};
} // namespace

bool installQtTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        debugLog(QStringLiteral("app"), QStringLiteral("Qt's Chinese translations not found; its dialogs show in English"));
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(new MovedContextTranslator(*translator, translator));
    return QCoreApplication::installTranslator(translator);
}

void prepareQmlEngine(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QuillorbitApp::QuillorbitApp(AppPaths paths, std::shared_ptr<Scheduler> scheduler, ViewModelFactory makeViewModel,
                             QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_scheduler(std::move(scheduler)),
      m_makeViewModel(std::move(makeViewModel))
{
    appendStartupBootstrapLog(m_paths, QStringLiteral("QuillorbitApp.init"));
    confirmSceneGraphBackend();
    runningApp = this;
    ViewModelAccess::provide([this] { return &viewModel(); });
    setShellScheduler(m_scheduler);
    m_delegate = std::make_unique<QuillorbitApplicationDelegate>(m_paths, *m_scheduler, [this] { return windows(); });
    QGuiApplication::setQuitOnLastWindowClosed(m_delegate->applicationShouldTerminateAfterLastWindowClosed());
}

QuillorbitApp::~QuillorbitApp()
{
    // Windows first: they read the view model while they go.
    if (m_overlay)
        m_overlay->setHost(nullptr);
    delete m_settingsWindow.data();
    delete m_mainWindow.data();
    m_engine.reset();
    m_settingsSheet.reset();
    m_setupWindow.reset();
    if (m_windowControl)
        m_windowControl->setPrimaryWindow(nullptr);
    m_viewModel.reset();
    if (runningApp == this) {
        runningApp = nullptr;
        ViewModelAccess::provide({});
    }
}

QuillorbitApp::ViewModelFactory QuillorbitApp::productionViewModel(AppPaths paths, std::shared_ptr<Scheduler> scheduler)
{
    return [paths = std::move(paths), scheduler = std::move(scheduler)] {
        auto dialogs = std::make_shared<FileDialogHost>();
        Services services = Services::production(paths, scheduler, std::make_unique<QtFolderChooser>(dialogs),
                                                 std::make_shared<QtDocumentPicker>(dialogs));
        auto* windows = dynamic_cast<RegisteredWindowControl*>(services.windowControl.get());
        auto overlay = std::make_unique<FloatingOverlayController>(*scheduler);
        FloatingOverlayController* overlayController = overlay.get();
        services.overlayController = std::move(overlay);
        return ViewModelBuild{std::make_unique<AppViewModel>(std::move(services)), windows, overlayController};
    };
}

QuillorbitApp* QuillorbitApp::instance()
{
    return runningApp;
}

QuillorbitApp* QuillorbitApp::create(QQmlEngine*, QJSEngine* engine)
{
    QuillorbitApp* app = instance();
    if (app)
        engine->setObjectOwnership(app, QJSEngine::CppOwnership);
    return app;
}

AppViewModel& QuillorbitApp::viewModel()
{
    if (!m_viewModel) {
        ViewModelBuild build = m_makeViewModel();
        m_viewModel = std::move(build.viewModel);
        m_windowControl = build.windowControl;
        m_overlay = build.overlay;
        if (m_overlay) {
            m_overlayHost = std::make_unique<OverlayHost>(*this);
            m_overlay->setHost(m_overlayHost.get());
        }
    }
    return *m_viewModel;
}

SetupWindowController* QuillorbitApp::setupWindow()
{
    if (!m_setupWindow) {
        m_setupWindow = std::make_unique<SetupWindowController>(viewModel(), *m_scheduler);
        QJSEngine::setObjectOwnership(m_setupWindow.get(), QJSEngine::CppOwnership);
        // A sheet raised during a session would stay in the minimised window,
        // or under the pinned overlay: the window comes back above the
        // overlay and stays there while the sheet shows.
        connect(m_setupWindow.get(), &SetupWindowController::windowForwardRequested, this, [this] {
            if (!m_primaryWindow)
                return;
            keepMainWindowAbove(true);
            m_primaryWindow->restore();
        });
        connect(&viewModel(), &AppViewModel::showsPermissionSheetChanged, this, [this] {
            if (!viewModel().showsPermissionSheet())
                keepMainWindowAbove(false);
        });
        connect(m_setupWindow.get(), &SetupWindowController::settingsWindowRequested, this,
                [this] { openWindow(QStringLiteral("settings")); });
    }
    return m_setupWindow.get();
}

SettingsSheetController* QuillorbitApp::settingsSheet()
{
    if (!m_settingsSheet) {
        m_settingsSheet = std::make_unique<SettingsSheetController>(viewModel(), *m_scheduler);
        QJSEngine::setObjectOwnership(m_settingsSheet.get(), QJSEngine::CppOwnership);
    }
    return m_settingsSheet.get();
}

QQmlApplicationEngine& QuillorbitApp::engine()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        prepareQmlEngine(*m_engine);
        // The engine ties Qt.quit() to the application only in load(), which
        // the windows here are not built by: the quit command would do nothing.
        connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit,
                Qt::QueuedConnection);
        connect(m_engine.get(), &QQmlEngine::exit, QCoreApplication::instance(), &QCoreApplication::exit,
                Qt::QueuedConnection);
    }
    return *m_engine;
}

void QuillorbitApp::launch()
{
    debugLog(QStringLiteral("app"), QStringLiteral("windows drawn by the %1 scene graph")
                                        .arg(QQuickWindow::sceneGraphBackend() == QLatin1String("software")
                                                 ? QStringLiteral("software") : QStringLiteral("OpenGL")));
    if (!m_mainWindow) {
        m_mainWindow = buildWindow(QStringLiteral("MainWindow"));
        registerPrimaryWindow(m_mainWindow);
    }
    if (m_mainWindow)
        m_mainWindow->show();
    m_delegate->applicationDidFinishLaunching();
}

void QuillorbitApp::bringForward()
{
    QWindow* window = QuillorbitApplicationDelegate::chooseWindow(windows());
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
}

void QuillorbitApp::openWindow(const QString& identifier)
{
    if (identifier != QLatin1String("settings")) {
        debugLog(QStringLiteral("app"), QStringLiteral("no window with the identifier %1").arg(identifier));
        return;
    }
    // One instance: opening it again shows the existing window.
    if (!m_settingsWindow)
        m_settingsWindow = buildWindow(QStringLiteral("SettingsWindow"));
    if (!m_settingsWindow)
        return;
    // Centred on the main window's screen, never past its edges (a window
    // manager would put it in a corner, over the main window); the dialogs
    // it opens are placed over it.
    if (!m_settingsWindow->isVisible()) {
        QScreen* screen = m_mainWindow ? m_mainWindow->screen() : m_settingsWindow->screen();
        if (screen)
            m_settingsWindow->setGeometry(
                openingFrame(QSizeF(m_settingsWindow->size()), QRectF(screen->availableGeometry())).toRect());
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->requestActivate();
}

QList<QWindow*> QuillorbitApp::windows() const
{
    QList<QWindow*> list;
    for (QQuickWindow* window : {m_mainWindow.data(), m_settingsWindow.data()})
        if (window)
            list.push_back(window);
    return list;
}

QQuickWindow* QuillorbitApp::buildWindow(const QString& typeName, const QVariantMap& properties)
{
    // The scene's content reads the view model: it is built here at the latest.
    viewModel();
    // A name without a module is one of the application's own.
    const QString path = typeName.contains(u'/') ? typeName : QStringLiteral("App/qml/") + typeName;
    QQmlComponent component(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillorbit/%1.qml").arg(path)));
    // Qt 6.4 crashes building from a component that failed to load.
    QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        debugLog(QStringLiteral("app"), QStringLiteral("window %1 could not be built: %2").arg(typeName, component.errorString()));
        delete object;
        return nullptr;
    }
    QJSEngine::setObjectOwnership(window, QJSEngine::CppOwnership);
    return window;
}

void QuillorbitApp::keepMainWindowAbove(bool keep)
{
    if (!m_mainWindow || keep == m_mainWindowKeptAbove)
        return;
    m_mainWindowKeptAbove = keep;
    // Asked of the window manager while it manages the window (minimised too).
    X11PanelHints::setKeptAbove(*m_mainWindow, keep, m_mainWindow->isVisible());
}

void QuillorbitApp::registerPrimaryWindow(QQuickWindow* window)
{
    if (!window || !m_windowControl)
        return;
    m_primaryWindow = std::make_unique<PrimaryWindowAdapter>(window);
    m_windowControl->setPrimaryWindow(m_primaryWindow.get());
    // The session must never reach a window that is gone.
    connect(window, &QObject::destroyed, this, [this] {
        if (m_windowControl)
            m_windowControl->setPrimaryWindow(nullptr);
    });
}
