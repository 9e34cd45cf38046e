// Cold start of the application to the main window's first frame (signed
// out, the stand-in backend answering), side by side with a bare Qt Quick
// window (a program of its own that links Qt Quick and nothing else,
// bench_bare_window) and the same window showing a few lines of Chinese,
// started the same way, and the idle resident memory and shared objects of
// each before any web view is shown.
// Each start is a new process; runs alternate. Run by hand on a display (or
// under xvfb-run):
//   bench_app_start [runs]
#include "StartReport.h"
#include "app/QuillorbitApp.h"
#include "core/AppPaths.h"
#include "core/Scheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quillorbit_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_OverlayPlugin)

namespace {

// As the program's main() starts the app (a QApplication, for Qt's file dialogs).
int appChild(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillorbit"));
    prepareApplicationProcess();
    QApplication application(argc, argv);
    const AppPaths paths = AppPaths::standard();
    auto scheduler = std::make_shared<QtScheduler>();
    QuillorbitApp app(paths, scheduler, QuillorbitApp::productionViewModel(paths, scheduler));
    app.launch();
    StartReport::reportFrom(app.mainWindow());
    return application.exec();
}

struct Sample {
    double milliseconds = 0;
    long rssKilobytes = 0;
    long anonKilobytes = 0;
    long fileKilobytes = 0;
    long libraries = 0;
};

long valueAfter(const QByteArray& output, const QByteArray& key)
{
    const qsizetype at = output.indexOf(key + ' ');
    return at < 0 ? 0 : output.mid(at + key.size() + 1).split('\n').value(0).trimmed().toLong();
}

Sample runChild(const QString& program, const QStringList& arguments, const QString& home)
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
    process.start(program, arguments);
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
    sample.rssKilobytes = valueAfter(output, "rss");
    sample.anonKilobytes = valueAfter(output, "anon");
    sample.fileKilobytes = valueAfter(output, "file");
    sample.libraries = valueAfter(output, "libraries");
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
    if (argc > 1 && qstrcmp(argv[1], "--child-app") == 0)
        return appChild(argc, argv);

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // The app is measured idle as after `make run`: on its sign-in screen with
    // the stand-in backend answering at the built-in address (else it would
    // idle under the connection alert, a second window). When the port is
    // taken, whatever listens there answers.
    QProcess backend;
    backend.start(QStringLiteral(DEVSERVER_PROGRAM), {QStringLiteral("--port"), QStringLiteral(DEVSERVER_PORT)});
    if (!backend.waitForReadyRead(10000))
        std::printf("the stand-in backend did not start on port %s; the app talks to whatever answers there\n",
                    DEVSERVER_PORT);
    QTemporaryDir home;
    const QString bare = QStringLiteral(BARE_WINDOW_PROGRAM);
    struct Subject {
        const char* name;
        QString program;
        QStringList arguments;
        std::vector<Sample> samples;
    };
    std::vector<Subject> subjects{
        {"app", QCoreApplication::applicationFilePath(), {QStringLiteral("--child-app")}, {}},
        {"bare window", bare, {}, {}},
        {"bare window with Chinese text", bare, {QStringLiteral("--text")}, {}},
    };
    for (const Subject& subject : subjects) // warm the page cache for each
        runChild(subject.program, subject.arguments, home.path());
    for (int i = 0; i < runs; ++i)
        for (Subject& subject : subjects)
            subject.samples.push_back(runChild(subject.program, subject.arguments, home.path()));

    const auto medianOf = [](const Subject& subject, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : subject.samples)
            values.push_back(sample.*field);
        return median(values);
    };
    const auto medianKb = [](const Subject& subject, long Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : subject.samples)
            values.push_back(double(sample.*field));
        return median(values) / 1024;
    };
    const Subject& app = subjects[0];
    std::printf("median of %d runs each, runs alternating; ratios are the app's against each\n", runs);
    for (const Subject& subject : subjects) {
        const double frame = medianOf(subject, &Sample::milliseconds);
        const double rss = medianKb(subject, &Sample::rssKilobytes);
        std::printf("%s: first frame %.0f ms (ratio %.2f); idle resident %.1f MB (ratio %.2f), of it anonymous "
                    "(heap, stacks) %.1f MB and mapped files (libraries, fonts) %.1f MB; %ld shared objects\n",
                    subject.name, frame, frame > 0 ? medianOf(app, &Sample::milliseconds) / frame : 0.0, rss,
                    rss > 0 ? medianKb(app, &Sample::rssKilobytes) / rss : 0.0,
                    medianKb(subject, &Sample::anonKilobytes), medianKb(subject, &Sample::fileKilobytes),
                    subject.samples.empty() ? 0L : subject.samples.back().libraries);
    }
    backend.kill();
    backend.waitForFinished();
    return 0;
}
