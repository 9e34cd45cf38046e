// A minimal application run for the process-level run-state test: it starts a
// run like the real application (bootstrap, termination signals, the graceful
// mark on aboutToQuit), says "ready" and waits to be ended.
#include "diagnostics/FaultReportService.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "diagnostics/TerminationSignals.h"
#include "storage/AuthSessionStore.h"

#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2)
        return 2;
    const AppPaths paths = AppPaths::underRoot(app.arguments().at(1));
    QtScheduler scheduler;
    QNetworkAccessManager network;
    AuthSessionStore sessions(paths);
    RuntimeDebugLogger logger(paths.logFile(QStringLiteral("runtime-debug.log")));
    FaultReportService service({QString(), QStringLiteral("child"), QStringLiteral("linux"), std::nullopt,
                                QStringLiteral("1.0.0"), QStringLiteral("1")},
                               sessions, network, scheduler, paths, &logger);
    if (!TerminationSignals::install())
        return 3;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&paths] {
        FaultReportService::markGracefulTerminationForCurrentRun(QStringLiteral("lecture"), QStringLiteral("1.0.0"), paths);
    });
    QCoro::connect(service.bootstrap(QStringLiteral("lecture")), &app, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
