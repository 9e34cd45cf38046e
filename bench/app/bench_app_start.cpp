// Cold start of the application to the main window's first frame (signed
// out, the stand-in backend answering), side by side with a bare Qt Quick
// window (a program of its own that links Qt Quick and nothing else,
// bench_bare_window) and the same window showing a few lines of Chinese,
// started the same way, and the idle resident memory and shared objects of
// each before any web view is shown; the app also signed in (the demo
// account, English to Spanish, a private sound server offering a microphone
// and the system audio, so no sheet is raised), idle on its signed-in
// screen. The app draws with the scene graph it chooses for the machine
// and its display scale; it and the window with Chinese text are measured
// on both scene graphs (QT_QUICK_BACKEND "software" and "rhi", Qt's default:
// OpenGL), and the ratios are taken against the bare window on the scene
// graph each run of the app reports it drew with. What the app
// holds resident beyond the bare window is broken down by mapping.
// Each start is a new process; runs alternate. Run by hand on a display (or
// under xvfb-run), at a display scale as every Qt program takes one:
//   bench_app_start [runs]
//   QT_SCALE_FACTOR=1.5 bench_app_start [runs]
#include "PulseTestDaemon.h"
#include "StartReport.h"
#include "app/QuillorbitApp.h"
#include "viewmodel/AppViewModel.h"
#include "core/AppPaths.h"
#include "core/Scheduler.h"
#include "overlay/GlyphSettings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

// As the program's main() starts the app (a QApplication, for Qt's file
// dialogs); with `signedIn`, it then signs in to the demo account and
// reports once idle on the signed-in screen.
int appChild(int argc, char** argv, bool signedIn)
{
    StartReport::step("main");
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillorbit"));
    prepareApplicationProcess();
    QApplication application(argc, argv);
    applyGlyphSettings();
    StartReport::step("application");
    const AppPaths paths = AppPaths::standard();
    auto scheduler = std::make_shared<QtScheduler>();
    QuillorbitApp app(paths, scheduler, QuillorbitApp::productionViewModel(paths, scheduler));
    if (!signedIn) {
        app.viewModel();
        StartReport::step("view-model");
        {
            // The main window's QML loaded and compiled (kept by the engine), apart from building it.
            QQmlComponent compiled(&app.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillorbit/App/qml/MainWindow.qml")));
            StartReport::step("qml-compiled");
        }
        app.launch();
        StartReport::step("window");
        StartReport::reportFrom(app.mainWindow());
        return application.exec();
    }
    AppViewModel& vm = app.viewModel();
    vm.updatePreferences([](AppPreferences& p) {
        const TranslationPair pair{SupportedTranslationLanguage::english(), SupportedTranslationLanguage::spanish()};
        p.preTranslationPair = pair;
        p.interviewTranslationPair = pair;
        p.lectureTranslationPair = pair;
        p.email = QStringLiteral("demo@quillorbit.local");
    });
    app.launch();
    QObject::connect(app.mainWindow(), &QQuickWindow::frameSwapped, &app, [&app] {
        static bool reported = false;
        if (!std::exchange(reported, true)) {
            std::printf("first-frame\n");
            std::fflush(stdout);
            StartReport::reportSceneGraph(app.mainWindow());
        }
    });
    bool asked = false;
    const auto signIn = [&] {
        if (asked || vm.backendConnectionState() != BackendConnectionState::reachable)
            return;
        asked = true;
        vm.setPassword(QStringLiteral("demo-password"));
        vm.startLoginLocalAccount();
    };
    QObject::connect(&vm, &AppViewModel::backendConnectionStateChanged, &app, signIn);
    QObject::connect(&vm, &AppViewModel::isSignedInChanged, &app, [&] {
        if (!vm.isSignedIn())
            return;
        // The signed-in screen slides in, the permission check runs 420 ms
        // later and finds everything there: idle after that.
        QTimer::singleShot(3000, &app, [&] {
            if (vm.showsPermissionSheet())
                std::printf("the permission sheet shows (%s): %s %s\n",
                            vm.permissionSheetContext() == PermissionSheetContext::postLogin ? "after sign-in"
                                                                                             : "for the mode",
                            qPrintable(vm.permissionStatusText()), qPrintable(vm.errorTextForView()));
            StartReport::reportIdle();
            QCoreApplication::exit(0);
        });
    });
    signIn();
    QTimer::singleShot(60000, &app, [] {
        std::printf("not signed in\n");
        std::fflush(stdout);
        QCoreApplication::exit(1);
    });
    return application.exec();
}

struct Sample {
    double milliseconds = 0;
    long rssKilobytes = 0;
    long anonKilobytes = 0;
    long fileKilobytes = 0;
    long libraries = 0;
    QByteArray sceneGraph; // what drew its window
    QMap<QByteArray, long> mappings; // resident kB by file name or kind
    std::vector<std::pair<QByteArray, double>> steps; // ms since the process was started
};

long valueAfter(const QByteArray& output, const QByteArray& key)
{
    const qsizetype at = output.indexOf('\n' + key + ' ');
    return at < 0 ? 0 : output.mid(at + key.size() + 2).split('\n').value(0).trimmed().toLong();
}

Sample runChild(const QString& program, const QStringList& arguments, const QString& home,
                const QMap<QString, QString>& variables)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fresh profile every run: nothing of an earlier start is reused.
    QTemporaryDir profile(home + QStringLiteral("/run-XXXXXX"));
    for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), profile.path() + QLatin1Char('/') + QString::fromLatin1(variable));
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    const qint64 startedAt = clock.msecsSinceReference();
    process.start(program, arguments);
    Sample sample;
    QByteArray output = "\n";
    while (process.waitForReadyRead(90000)) {
        output += process.readAllStandardOutput();
        if (sample.milliseconds == 0 && output.contains("first-frame"))
            sample.milliseconds = double(clock.nsecsElapsed()) / 1e6;
        if (output.contains("\nend\n") || output.contains("not signed in"))
            break;
    }
    process.waitForFinished(30000);
    output += process.readAllStandardOutput();
    if (output.contains("not signed in") || output.contains("the permission sheet shows"))
        std::printf("%s %s: %s\n", qPrintable(program), qPrintable(arguments.join(u' ')),
                    output.contains("not signed in")
                        ? "not signed in"
                        : output.mid(output.indexOf("the permission sheet shows")).split('\n').value(0).constData());
    sample.rssKilobytes = valueAfter(output, "rss");
    sample.anonKilobytes = valueAfter(output, "anon");
    sample.fileKilobytes = valueAfter(output, "file");
    sample.libraries = valueAfter(output, "libraries");
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("step ")) {
            const QList<QByteArray> fields = line.split(' ');
            sample.steps.push_back({fields.value(1), double(fields.value(2).toLongLong()) / 1e6 - double(startedAt)});
        }
        if (line.startsWith("scene-graph "))
            sample.sceneGraph = line.mid(12).trimmed();
        if (line.startsWith("map ")) {
            const qsizetype space = line.indexOf(' ', 4);
            sample.mappings[line.mid(space + 1)] = line.mid(4, space - 4).toLong();
        }
    }
    return sample;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' ')) : QString();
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
        return appChild(argc, argv, argc > 2 && qstrcmp(argv[2], "--signed-in") == 0);

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // The app is measured idle as after `make run`: on its sign-in screen with
    // the stand-in backend answering at the built-in address (else it would
    // idle under the connection alert, a second window). When the port is
    // taken, whatever listens there answers.
    QProcess backend;
    backend.start(QStringLiteral(DEVSERVER_PROGRAM),
                  {QStringLiteral("--port"), QStringLiteral(DEVSERVER_PORT), QStringLiteral("--demo")});
    if (!backend.waitForReadyRead(10000))
        std::printf("the stand-in backend did not start on port %s; the app talks to whatever answers there\n",
                    DEVSERVER_PORT);
    // A microphone and the system audio, as on a desktop: the signed-in
    // screen raises no permission sheet. Its children find it through PULSE_SERVER.
    PulseTestDaemon sound;
    if (!sound.start())
        std::printf("no private sound server (%s): the signed-in app shows its permission sheet\n",
                    qPrintable(sound.error()));
    QTemporaryDir home;
    const QString bare = QStringLiteral(BARE_WINDOW_PROGRAM);
    const QString self = QCoreApplication::applicationFilePath();
    const QMap<QString, QString> software{{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")}};
    const QMap<QString, QString> openGL{{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("rhi")}};
    struct Subject {
        const char* name;
        QString program;
        QStringList arguments;
        QMap<QString, QString> variables;
        // The subject the ratios are taken against; -1 for a baseline,
        // kAsItDrew for the bare window with text on the scene graph the
        // subject was seen drawing with.
        int baseline = -1;
        std::vector<Sample> samples;
    };
    enum { app, appSignedIn, appOpenGL, bareText, bareTextOpenGL, bareOpenGL };
    constexpr int kAsItDrew = -2;
    std::vector<Subject> subjects{
        {"app (its own choice of scene graph)", self, {QStringLiteral("--child-app")}, {}, kAsItDrew, {}},
        {"app signed in, idle", self, {QStringLiteral("--child-app"), QStringLiteral("--signed-in")}, {}, kAsItDrew, {}},
        {"app on OpenGL", self, {QStringLiteral("--child-app")}, openGL, bareTextOpenGL, {}},
        {"bare window with Chinese text, software scene graph", bare, {QStringLiteral("--text")}, software, -1, {}},
        {"bare window with Chinese text, OpenGL", bare, {QStringLiteral("--text")}, openGL, -1, {}},
        {"bare window, OpenGL", bare, {}, openGL, -1, {}},
    };
    // Warm the page cache for each; not in brief (QUILLORBIT_BENCH_BRIEF, bench/BenchBrief.h).
    if (!qEnvironmentVariableIsSet("QUILLORBIT_BENCH_BRIEF"))
        for (const Subject& subject : subjects)
            runChild(subject.program, subject.arguments, home.path(), subject.variables);
    for (int i = 0; i < runs; ++i)
        for (Subject& subject : subjects)
            subject.samples.push_back(runChild(subject.program, subject.arguments, home.path(), subject.variables));

    const auto medianOf = [](const Subject& subject, const std::function<double(const Sample&)>& field) {
        std::vector<double> values;
        for (const Sample& sample : subject.samples)
            values.push_back(field(sample));
        return median(values);
    };
    const auto frame = [](const Sample& s) { return s.milliseconds; };
    const auto rss = [](const Sample& s) { return double(s.rssKilobytes) / 1024; };
    // What drew the subject's window in its runs, as each run said.
    const auto drawnWith = [](const Subject& subject) {
        QMap<QByteArray, int> seen;
        for (const Sample& sample : subject.samples)
            ++seen[sample.sceneGraph.isEmpty() ? QByteArrayLiteral("unknown") : sample.sceneGraph];
        return seen.size() == 1 ? seen.firstKey() : seen.keys().join(" or ");
    };
    const auto baselineOf = [&](const Subject& subject) {
        if (subject.baseline != kAsItDrew)
            return subject.baseline;
        return drawnWith(subject) == "opengl" ? int(bareTextOpenGL) : int(bareText);
    };
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    std::printf("load average %s; display scale %s; median of %d runs each, runs alternating; the app's scene graph "
                "here: %s\n",
                qPrintable(loadAverage()), scale.isEmpty() ? "as the screen has it" : scale.constData(), runs,
                drawnWith(subjects[app]).constData());
    for (const Subject& subject : subjects) {
        std::printf("%s, drawn with %s: first frame %.0f ms; idle resident %.1f MB, of it anonymous (heap, stacks) "
                    "%.1f MB and mapped files (libraries, fonts) %.1f MB; %.0f shared objects",
                    subject.name, drawnWith(subject).constData(), medianOf(subject, frame), medianOf(subject, rss),
                    medianOf(subject, [](const Sample& s) { return double(s.anonKilobytes) / 1024; }),
                    medianOf(subject, [](const Sample& s) { return double(s.fileKilobytes) / 1024; }),
                    medianOf(subject, [](const Sample& s) { return double(s.libraries); }));
        // Each step's median time after the one before, from the process's start.
        if (!subject.samples.empty() && !subject.samples.front().steps.empty()) {
            std::printf("\n    steps (ms):");
            for (size_t i = 0; i < subject.samples.front().steps.size(); ++i)
                std::printf(" %s +%.0f", subject.samples.front().steps[i].first.constData(), medianOf(subject, [i](const Sample& s) {
                    if (i >= s.steps.size())
                        return 0.0;
                    return s.steps[i].second - (i > 0 ? s.steps[i - 1].second : 0.0);
                }));
            std::printf("\n   ");
        }
        if (baselineOf(subject) >= 0) {
            const Subject& base = subjects[size_t(baselineOf(subject))];
            std::printf("; against the %s: first frame %.2f, memory %.2f", base.name,
                        medianOf(subject, frame) / std::max(1.0, medianOf(base, frame)),
                        medianOf(subject, rss) / std::max(1.0, medianOf(base, rss)));
        }
        std::printf("\n");
    }

    // Where the app's memory goes beyond its baseline's, by mapping (median kB).
    const auto breakdown = [&](const Subject& subject) {
        const Subject& base = subjects[size_t(baselineOf(subject))];
        QSet<QByteArray> names;
        for (const Subject* s : {&subject, &base})
            for (const Sample& sample : s->samples)
                for (auto it = sample.mappings.cbegin(); it != sample.mappings.cend(); ++it)
                    names.insert(it.key());
        struct Row {
            QByteArray name;
            double kb = 0;
            double baseKb = 0;
        };
        std::vector<Row> rows;
        for (const QByteArray& name : names)
            rows.push_back({name, medianOf(subject, [&](const Sample& s) { return double(s.mappings.value(name)); }),
                            medianOf(base, [&](const Sample& s) { return double(s.mappings.value(name)); })});
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.kb - a.baseKb > b.kb - b.baseKb; });
        std::printf("\n%s beyond the %s, resident kB by mapping (median):\n", subject.name, base.name);
        std::printf("  %-44s %9s %9s %9s\n", "mapping", "app", "baseline", "more");
        double rest = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const double more = rows[i].kb - rows[i].baseKb;
            if (i < 30 && std::abs(more) >= 100)
                std::printf("  %-44s %9.0f %9.0f %+9.0f\n", rows[i].name.constData(), rows[i].kb, rows[i].baseKb, more);
            else
                rest += more;
        }
        std::printf("  %-44s %9s %9s %+9.0f\n", "the rest", "", "", rest);
    };
    breakdown(subjects[app]);
    breakdown(subjects[appSignedIn]);
    backend.kill();
    backend.waitForFinished();
    return 0;
}
