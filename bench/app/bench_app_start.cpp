// Cold start of the application to the main window's first frame, side by
// side with a minimal Qt Quick window started the same way, and the idle
// resident memory of each before any web view is shown. Each start is a new
// process; runs alternate. Run by hand on a display (or under xvfb-run):
//   bench_app_start [runs]
#include "app/QuillorbitApp.h"
#include "core/AppPaths.h"
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quillorbit_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_DesignPlugin)

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Reports the first frame, then the resident memory once the start-up work
// has had two seconds to settle, and ends.
void reportFrom(QQuickWindow* window)
{
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool reported = false;
        if (reported)
            return;
        reported = true;
        std::printf("first-frame\n");
        std::fflush(stdout);
        QTimer::singleShot(2000, [] {
            std::printf("rss %ld\n", residentKilobytes());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
}

int child(int argc, char** argv, bool minimal)
{
    prepareApplicationProcess();
    QGuiApplication application(argc, argv);
    if (minimal) {
        QQmlApplicationEngine engine;
        engine.loadData("import QtQuick\nWindow { width: 460; height: 452; visible: true; color: \"#bcc4d1\" }");
        reportFrom(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)));
        return application.exec();
    }
    const AppPaths paths = AppPaths::standard();
    auto scheduler = std::make_shared<QtScheduler>();
    QuillorbitApp app(paths, scheduler, QuillorbitApp::productionViewModel(paths, scheduler));
    app.launch();
    reportFrom(app.mainWindow());
    return application.exec();
}

struct Sample {
    double milliseconds = 0;
    long rssKilobytes = 0;
};

Sample runChild(const QString& program, const QString& role, const QString& home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fresh profile every run: nothing of an earlier start is reused.
    QTemporaryDir profile(home + QStringLiteral("/run-XXXXXX"));
    for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), profile.path() + QLatin1Char('/') + QString::fromLatin1(variable));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {role});
    Sample sample;
    QByteArray output;
    while (process.waitForReadyRead(60000)) {
        output += process.readAllStandardOutput();
        if (sample.milliseconds == 0 && output.contains("first-frame"))
            sample.milliseconds = double(clock.nsecsElapsed()) / 1e6;
        if (output.contains("rss "))
            break;
    }
    process.waitForFinished(30000);
    output += process.readAllStandardOutput();
    const qsizetype at = output.indexOf("rss ");
    if (at >= 0)
        sample.rssKilobytes = output.mid(at + 4).split('\n').value(0).trimmed().toLong();
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (qstrcmp(argv[1], "--child-app") == 0 || qstrcmp(argv[1], "--child-minimal") == 0))
        return child(argc, argv, qstrcmp(argv[1], "--child-minimal") == 0);

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir home;
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> appTimes, minimalTimes, appRss, minimalRss;
    runChild(self, QStringLiteral("--child-app"), home.path()); // warm the page cache for both
    runChild(self, QStringLiteral("--child-minimal"), home.path());
    for (int i = 0; i < runs; ++i) {
        const Sample app = runChild(self, QStringLiteral("--child-app"), home.path());
        const Sample minimal = runChild(self, QStringLiteral("--child-minimal"), home.path());
        appTimes.push_back(app.milliseconds);
        minimalTimes.push_back(minimal.milliseconds);
        appRss.push_back(double(app.rssKilobytes));
        minimalRss.push_back(double(minimal.rssKilobytes));
    }
    const double app = median(appTimes), minimal = median(minimalTimes);
    std::printf("first frame, median of %d: app %.0f ms, minimal Qt Quick window %.0f ms, ratio %.2f\n", runs, app,
                minimal, minimal > 0 ? app / minimal : 0.0);
    std::printf("idle resident memory, median: app %.0f MB, minimal %.0f MB\n", median(appRss) / 1024,
                median(minimalRss) / 1024);
    return 0;
}
