// The process entry: the application object runs the application.
#include "app/ItemProbe.h"
#include "app/QuillorbitApp.h"
#include "app/SingleInstance.h"
#include "core/AppPaths.h"
#include "core/Scheduler.h"
#include "diagnostics/TerminationSignals.h"
#include "overlay/GlyphSettings.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillorbit"));
    // The overlay needs positioning and keep-above, which Wayland forbids.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    prepareApplicationProcess();
    QApplication application(argc, argv);
    applyGlyphSettings();
    QApplication::setDesktopFileName(QStringLiteral("quillorbit"));
    installQtTranslations();
    TerminationSignals::install();

    const AppPaths paths = AppPaths::standard();
    // Before anything reads or writes a store: a second launch only brings the
    // running instance forward.
    SingleInstance instance(paths.applicationDataDirectory(), paths.runtimeDirectory());
    if (!instance.claim())
        return 0;
    auto scheduler = std::make_shared<QtScheduler>();
    QuillorbitApp app(paths, scheduler, QuillorbitApp::productionViewModel(paths, scheduler));
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &QuillorbitApp::bringForward);
    app.launch();
    // Tests that drive the program from outside find its items here.
    const auto probe = ItemProbe::fromEnvironment();
    return application.exec();
}
