#pragma once

#include "app/SceneGraphBackend.h"
#include "core/AppPaths.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AppViewModel;
class FloatingOverlayController;
class QJSEngine;
class QQmlApplicationEngine;
class QQmlEngine;
class QWindow;
class QuillorbitApplicationDelegate;
class RegisteredWindowControl;
class Scheduler;
class SettingsSheetController;
class SetupWindowController;

// The application: owns the one view model for the life of the process, the
// delegate and the two window scenes, the main window and the single settings
// window ("settings"), both showing that one view model, and hosts the
// overlay panel that the view model's overlay controller shows. QML reaches it as
// the singleton QuillorbitApp (its open-window action). Main thread only.
class QuillorbitApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("mainwindow/SetupWindowController.h")
    Q_MOC_INCLUDE("sheets/SettingsSheetController.h")
    // The main window's own state, handed to its root view.
    Q_PROPERTY(SetupWindowController* setupWindow READ setupWindow CONSTANT)
    // The settings window's own state, kept while the window is hidden.
    Q_PROPERTY(SettingsSheetController* settingsSheet READ settingsSheet CONSTANT)

public:
    struct ViewModelBuild {
        std::unique_ptr<AppViewModel> viewModel;
        // Where the main window is registered for the session; may be none.
        RegisteredWindowControl* windowControl = nullptr;
        // The overlay panel's controller, given the panel's host; may be none.
        FloatingOverlayController* overlay = nullptr;
    };
    using ViewModelFactory = std::function<ViewModelBuild()>;

    // The view model over the real collaborators, as the program builds it.
    static ViewModelFactory productionViewModel(AppPaths paths, std::shared_ptr<Scheduler> scheduler);

    // Writes the start-up trace line of its creation; builds no view model yet.
    QuillorbitApp(AppPaths paths, std::shared_ptr<Scheduler> scheduler, ViewModelFactory makeViewModel,
                  QObject* parent = nullptr);
    ~QuillorbitApp() override;

    // The running application; none before one is built.
    static QuillorbitApp* instance();
    static QuillorbitApp* create(QQmlEngine*, QJSEngine*);

    // Built on the first read, then the same object for the life of the app.
    AppViewModel& viewModel();
    // Built on the first read, with the view model, on the application's scheduler.
    SetupWindowController* setupWindow();
    SettingsSheetController* settingsSheet();
    QuillorbitApplicationDelegate& delegate() { return *m_delegate; }
    QQmlApplicationEngine& engine();

    // Shows the main window, then tells the delegate that launching finished.
    void launch();
    // Another launch of the app: the window the delegate would front comes
    // forward, restored when minimised.
    void bringForward();
    // "settings": shows the settings window, building it the first time.
    void openWindow(const QString& identifier);

    QQuickWindow* mainWindow() const { return m_mainWindow; }
    QQuickWindow* settingsWindow() const { return m_settingsWindow; }
    // The scene windows, in the order they were built.
    QList<QWindow*> windows() const;

private:
    QQuickWindow* buildWindow(const QString& typeName, const QVariantMap& properties = {});
    void registerPrimaryWindow(QQuickWindow* window);
    // Keeps the main window above others (the pinned overlay) or lets it go.
    void keepMainWindowAbove(bool keep);

    AppPaths m_paths;
    std::shared_ptr<Scheduler> m_scheduler;
    ViewModelFactory m_makeViewModel;
    std::unique_ptr<QuillorbitApplicationDelegate> m_delegate;
    std::unique_ptr<AppViewModel> m_viewModel;
    std::unique_ptr<SetupWindowController> m_setupWindow;
    std::unique_ptr<SettingsSheetController> m_settingsSheet;
    RegisteredWindowControl* m_windowControl = nullptr;
    struct PrimaryWindowAdapter;
    std::unique_ptr<PrimaryWindowAdapter> m_primaryWindow;
    FloatingOverlayController* m_overlay = nullptr;
    struct OverlayHost;
    std::unique_ptr<OverlayHost> m_overlayHost;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_settingsWindow;
    bool m_mainWindowKeptAbove = false;
};

// Before the QGuiApplication exists: the Basic Controls style, the scene
// graph the machine draws best with (SceneGraphBackend.h), and what the web
// engine needs of the process once a web view is first shown (shared
// graphics contexts where OpenGL draws; as root without Chromium's sandbox,
// which refuses root; without a GPU, as under Xvfb, no GPU process). The
// engine itself is loaded only then. Returns the scene graph chosen. The
// glyph settings follow once the application exists (GlyphSettings.h).
SceneGraphBackend prepareApplicationProcess();
// Once the application object exists and before its first window: where
// OpenGL was chosen, a context made now confirms that a GPU draws it; the
// software scene graph where none can be made or a software rasteriser
// would draw (SceneGraphBackend.h). Returns the scene graph that draws.
SceneGraphBackend confirmSceneGraphBackend();
// Once the application object exists: Qt's own texts (its file and folder
// dialogs, context menus) in Simplified Chinese, as the interface is, from
// the system's Qt translations. False when they are not installed.
bool installQtTranslations();
// An engine set up the way the application's is: our modules' import path.
void prepareQmlEngine(QQmlEngine& engine);
