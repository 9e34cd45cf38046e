// Cold start of the shipped program (the built `quillorbit`) to the main
// window's first frame (signed out, the stand-in backend answering), side by
// side with a bare Qt Quick window (a program of its own that links Qt Quick
// and nothing else, bench_bare_window) and the same window showing a few
// lines of Chinese, started the same way, and the idle resident memory and
// shared objects of each before any web view is shown; the program also
// signed in (the demo account signed in once beforehand with 自动登录, so
// each start restores it; English to Spanish, a private sound server
// offering a microphone and the system audio, so no sheet is raised), idle
// on its signed-in screen. The program draws with the scene graph it chooses
// for the machine and its display scale; it and the window with Chinese
// text are measured on both scene graphs (QT_QUICK_BACKEND "software" and
// "rhi", Qt's default: OpenGL), and the ratios are taken against the bare
// window on the scene graph each run of the program says it drew with. What
// the program holds resident beyond the bare window is broken down by
// mapping. Every process is measured alike from here: its first frame when
// Qt's render loop says it swapped one (qt.scenegraph.time.renderloop), its
// memory from /proc two seconds later. Each start is a new process; runs
// alternate. Run by hand on a display (or under xvfb-run), at a display
// scale as every Qt program takes one:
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
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Signs the demo account in as a user would with 自动登录 ticked (English to
// Spanish, so the signed-in screen asks for nothing), in the profile the
// environment names, and ends: the program started in a copy of that
// profile restores the session by itself.
int signInProfile(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillorbit"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillorbit"));
    prepareApplicationProcess();
    QApplication application(argc, argv);
    applyGlyphSettings();
    const AppPaths paths = AppPaths::standard();
    auto scheduler = std::make_shared<QtScheduler>();
    QuillorbitApp app(paths, scheduler, QuillorbitApp::productionViewModel(paths, scheduler));
    AppViewModel& vm = app.viewModel();
    vm.updatePreferences([](AppPreferences& p) {
        const TranslationPair pair{SupportedTranslationLanguage::english(), SupportedTranslationLanguage::spanish()};
        p.preTranslationPair = pair;
        p.interviewTranslationPair = pair;
        p.lectureTranslationPair = pair;
        p.email = QStringLiteral("demo@quillorbit.local");
        p.autoLogin = true;
    });
    app.launch();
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
        if (vm.isSignedIn())
            QCoreApplication::exit(0);
    });
    signIn();
    QTimer::singleShot(60000, &app, [] {
        std::printf("not signed in\n");
        std::fflush(stdout);
        QCoreApplication::exit(1);
    });
    return application.exec();
}

// A process's /proc figure in kB: "VmRSS", "RssAnon" (heap, stacks) or
// "RssFile" (pages of mapped files, the libraries' code among them).
long statusKilobytes(const QString& process, const QByteArray& key)
{
    QFile status(process + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

qsizetype sharedLibraries(const QString& process)
{
    QFile maps(process + QStringLiteral("/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> objects;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.indexOf(".so", at) >= 0)
            objects.insert(line.mid(at));
    }
    return objects.size();
}

// Resident kB by what is mapped: a file by its name, anonymous memory as
// [heap], [stack] or [anon].
QMap<QByteArray, long> residentByMapping(const QString& process)
{
    QMap<QByteArray, long> resident;
    QFile smaps(process + QStringLiteral("/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return resident;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            const QByteArray path = fields.size() >= 6 ? fields[5] : QByteArray();
            current = path.isEmpty() ? QByteArrayLiteral("[anon]")
                      : path.startsWith('[') ? (path.startsWith("[stack") ? QByteArrayLiteral("[stack]") : path)
                                             : path.mid(path.lastIndexOf('/') + 1);
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            resident[current] += fields[1].toLong();
        }
    }
    return resident;
}

// One request to the program's item probe (app/ItemProbe.h); empty when it
// does not answer.
QJsonObject askProbe(const QString& socketPath, const QJsonObject& request)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (!probe.waitForConnected(2000))
        return {};
    probe.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    while (!reply.contains('\n') && probe.waitForReadyRead(5000))
        reply += probe.readAll();
    return QJsonDocument::fromJson(reply.left(reply.indexOf('\n'))).object();
}

bool probeShows(const QString& socketPath, const QString& name)
{
    const QJsonArray found = askProbe(socketPath, {{"items", name}}).value("items").toArray();
    return std::any_of(found.begin(), found.end(),
                       [](const QJsonValue& item) { return item.toObject().value("visible").toBool(); });
}

// What draws the program's visible windows, as its probe says.
QByteArray probedSceneGraph(const QString& socketPath)
{
    for (const QJsonValue& window : askProbe(socketPath, {{"windows", true}}).value("windows").toArray())
        if (window.toObject().value("visible").toBool() && !window.toObject().value("sceneGraph").toString().isEmpty())
            return window.toObject().value("sceneGraph").toString().toLatin1();
    return {};
}

void copyFolder(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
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

// What one start is, beyond its program and arguments.
struct Start {
    QMap<QString, QString> variables;
    // A profile to start in a copy of (its cache left out: nothing compiled
    // by an earlier start is reused); none for a fresh one.
    QString seed;
    // Idle once its probe shows this item; else two seconds after the first frame.
    QString idleOn;
};

const char* const kSignInArgument = "--sign-in-profile";
const char* const kFirstFrameLog = "qt.scenegraph.time.renderloop=true";

// Starts the process in a fresh profile, times its first frame from its
// render loop's log line, reads its memory once it idles and ends it.
Sample runChild(const QString& program, const QStringList& arguments, const QString& home, const Start& start)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QTemporaryDir profile(home + QStringLiteral("/run-XXXXXX"));
    for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), profile.path() + QLatin1Char('/') + QString::fromLatin1(variable));
    if (!start.seed.isEmpty())
        for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            copyFolder(start.seed + QLatin1Char('/') + QString::fromLatin1(variable),
                       profile.path() + QLatin1Char('/') + QString::fromLatin1(variable));
    const QString probe = profile.path() + QStringLiteral("/probe");
    environment.insert(QStringLiteral("QUILLORBIT_ITEM_PROBE"), probe);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(kFirstFrameLog));
    for (auto it = start.variables.cbegin(); it != start.variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    // One channel: a wait for output wakes for the render loop's log line too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    const qint64 startedAt = clock.msecsSinceReference();
    process.start(program, arguments);
    Sample sample;
    QByteArray output = "\n";
    const auto drain = [&](int ms) {
        process.waitForReadyRead(ms);
        output += process.readAllStandardOutput();
    };
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 90000) {
        drain(1000);
        // "Frame rendered" (the software scene graph's loop), "frame rendered" (the threaded one's).
        if (output.contains("rame rendered")) {
            sample.milliseconds = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    const auto lasting = [&](qint64 ms) {
        QElapsedTimer idle;
        idle.start();
        while (process.state() != QProcess::NotRunning && idle.elapsed() < ms)
            drain(int(ms - idle.elapsed()));
    };
    if (start.idleOn.isEmpty()) {
        lasting(2000);
    } else {
        QElapsedTimer waited;
        waited.start();
        bool shown = false;
        while (process.state() != QProcess::NotRunning && waited.elapsed() < 60000
               && !(shown = probeShows(probe, start.idleOn)))
            drain(100);
        if (!shown)
            std::printf("%s: \"%s\" never showed\n", qPrintable(program), qPrintable(start.idleOn));
        // The signed-in screen slides in, the permission check runs 420 ms
        // later and finds everything there: idle after that.
        lasting(3000);
        if (probeShows(probe, QStringLiteral("permissionCloseButton")))
            std::printf("%s: the permission sheet shows\n", qPrintable(program));
    }
    if (sample.milliseconds == 0)
        std::printf("%s %s: no frame\n", qPrintable(program), qPrintable(arguments.join(u' ')));
    const QString proc = QStringLiteral("/proc/%1").arg(process.processId());
    sample.rssKilobytes = statusKilobytes(proc, "VmRSS");
    sample.anonKilobytes = statusKilobytes(proc, "RssAnon");
    sample.fileKilobytes = statusKilobytes(proc, "RssFile");
    sample.libraries = long(sharedLibraries(proc));
    sample.mappings = residentByMapping(proc);
    sample.sceneGraph = probedSceneGraph(probe);
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    output += process.readAllStandardOutput();
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("step ")) {
            const QList<QByteArray> fields = line.split(' ');
            sample.steps.push_back({fields.value(1), double(fields.value(2).toLongLong()) / 1e6 - double(startedAt)});
        }
        if (line.startsWith("scene-graph ") && sample.sceneGraph.isEmpty())
            sample.sceneGraph = line.mid(12).trimmed();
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
    if (argc > 1 && qstrcmp(argv[1], kSignInArgument) == 0)
        return signInProfile(argc, argv);

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // The program is measured idle as after `make run`: on its sign-in screen with
    // the stand-in backend answering at the built-in address (else it would
    // idle under the connection alert, a second window). When the port is
    // taken, whatever listens there answers.
    QProcess backend;
    backend.start(QStringLiteral(DEVSERVER_PROGRAM),
                  {QStringLiteral("--port"), QStringLiteral(DEVSERVER_PORT), QStringLiteral("--demo")});
    if (!backend.waitForReadyRead(10000))
        std::printf("the stand-in backend did not start on port %s; the program talks to whatever answers there\n",
                    DEVSERVER_PORT);
    // A microphone and the system audio, as on a desktop: the signed-in
    // screen raises no permission sheet. Its children find it through PULSE_SERVER.
    PulseTestDaemon sound;
    if (!sound.start())
        std::printf("no private sound server (%s): the signed-in program shows its permission sheet\n",
                    qPrintable(sound.error()));
    QTemporaryDir home;
    const QString bare = QStringLiteral(BARE_WINDOW_PROGRAM);
    const QString shipped = QStringLiteral(QUILLORBIT_PROGRAM);
    const QMap<QString, QString> software{{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")}};
    const QMap<QString, QString> openGL{{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("rhi")}};
    // The demo account signed in once, with 自动登录: each signed-in start
    // restores it from a copy of this profile.
    QTemporaryDir signedIn(home.path() + QStringLiteral("/signed-in-XXXXXX"));
    {
        QProcess signing;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            environment.insert(QString::fromLatin1(variable),
                               signedIn.path() + QLatin1Char('/') + QString::fromLatin1(variable));
        signing.setProcessEnvironment(environment);
        signing.setProcessChannelMode(QProcess::ForwardedChannels);
        signing.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kSignInArgument)});
        if (!signing.waitForFinished(90000) || signing.exitCode() != 0)
            std::printf("the demo account could not be signed in: the signed-in starts stay on the sign-in screen\n");
    }
    struct Subject {
        const char* name;
        QString program;
        QStringList arguments;
        Start start;
        // The subject the ratios are taken against; -1 for a baseline,
        // kAsItDrew for the bare window with text on the scene graph the
        // subject was seen drawing with.
        int baseline = -1;
        std::vector<Sample> samples;
    };
    enum { program, programSignedIn, programOpenGL, bareText, bareTextOpenGL, bareOpenGL };
    constexpr int kAsItDrew = -2;
    std::vector<Subject> subjects{
        {"program (its own choice of scene graph)", shipped, {}, {{}, {}, {}}, kAsItDrew, {}},
        {"program signed in, idle", shipped, {}, {{}, signedIn.path(), QStringLiteral("signedInTopBar")}, kAsItDrew, {}},
        {"program on OpenGL", shipped, {}, {openGL, {}, {}}, bareTextOpenGL, {}},
        {"bare window with Chinese text, software scene graph", bare, {QStringLiteral("--text")}, {software, {}, {}}, -1, {}},
        {"bare window with Chinese text, OpenGL", bare, {QStringLiteral("--text")}, {openGL, {}, {}}, -1, {}},
        {"bare window, OpenGL", bare, {}, {openGL, {}, {}}, -1, {}},
    };
    // Warm the page cache for each; not in brief (QUILLORBIT_BENCH_BRIEF, bench/BenchBrief.h).
    if (!qEnvironmentVariableIsSet("QUILLORBIT_BENCH_BRIEF"))
        for (const Subject& subject : subjects)
            runChild(subject.program, subject.arguments, home.path(), subject.start);
    for (int i = 0; i < runs; ++i)
        for (Subject& subject : subjects)
            subject.samples.push_back(runChild(subject.program, subject.arguments, home.path(), subject.start));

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
    std::printf("load average %s; display scale %s; median of %d runs each, runs alternating; the program's scene graph "
                "here: %s\n",
                qPrintable(loadAverage()), scale.isEmpty() ? "as the screen has it" : scale.constData(), runs,
                drawnWith(subjects[program]).constData());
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

    // Where the program's memory goes beyond its baseline's, by mapping (median kB).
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
        std::printf("  %-44s %9s %9s %9s\n", "mapping", "program", "baseline", "more");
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
    breakdown(subjects[program]);
    breakdown(subjects[programSignedIn]);
    backend.kill();
    backend.waitForFinished();
    return 0;
}
