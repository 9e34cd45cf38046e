// The shipped program through its real windows (the journey harness: Xvfb
// with openbox, a private sound server, the stand-in backend) beside the same
// pipeline without windows (the end-to-end harness, in this process), side by
// side in one run. Run by hand, one case at a time:
//
//   bench_screen --gtest_filter='*FirstAnswerPiece*'
//       defence mode, spoken questions, each asked of both in turn: from the
//       last spoken frame played into the sink to the first answer piece, on
//       screen the swap of the first frame whose answer panel draws it, headless
//       the piece applied in the view model. $QUILLORBIT_BENCH_RUNS questions
//       (default 5) after one warm-up.
//   bench_screen --gtest_filter='*Lecture/software'   (or */opengl, *Drama/*)
//       lecture or drama mode, the same looped talk played into both at once
//       for $QUILLORBIT_BENCH_SECONDS (default 120): CPU, frames drawn and
//       resident memory of the program with its overlay showing the feed or
//       the subtitles, drawing with Qt's software scene graph or OpenGL, and
//       of the headless session.
//   bench_screen --gtest_filter='*/own*'   (*/own, */own_scale_125, _150, _180, _200)
//       the same with the scene graph the program chooses itself, at display
//       scales 1.0, 1.25, 1.5, 1.8 and 2.0 (QT_SCALE_FACTOR); each says what drew.
//
// The screen is $QUILLORBIT_TEST_SCREEN ("3840x2160"; 1920x1080 without it):
// the overlay is laid out for the screen's size in points, so a display
// scale on a screen of the same pixels gives a smaller window.
#include "Journey.h"
#include "LiveAudio.h"
#include "LiveHarness.h"
#include "Scenario.h"

#include "viewmodel/AppViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QJsonObject>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <thread>

using namespace LiveAudio;

namespace {

using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Clock::time_point fromNanoseconds(qint64 ns)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// ---- Processes --------------------------------------------------------------

struct ProcessInfo {
    int parent = 0;
    QString name;
    double cpuSeconds = 0;
    double residentMb = 0;
};

std::map<int, ProcessInfo> processTable()
{
    std::map<int, ProcessInfo> table;
    for (const auto& [pid, stat] : processStats())
        table[pid] = {stat.parent, stat.name, stat.cpuSeconds,
                      residentMegabytes(QStringLiteral("/proc/%1/statm").arg(pid))};
    return table;
}

struct Usage {
    double cpuSeconds = 0;
    double residentMb = 0;
    int count = 0;
};

// The process's descendants but those under `excluded` and the stand-ins for
// the machine (sound server, backend, display, input): the translation and
// tagging pipelines a session runs.
Usage pipelinesOf(const std::map<int, ProcessInfo>& table, int root, const std::set<int>& excluded)
{
    static const std::set<QString> machine{QStringLiteral("pulseaudio"), QStringLiteral("devserver"),
                                           QStringLiteral("pactl"),      QStringLiteral("Xvfb"),
                                           QStringLiteral("openbox"),    QStringLiteral("xdotool"),
                                           QStringLiteral("paplay")};
    Usage usage;
    for (const auto& [pid, info] : table) {
        bool ours = false;
        bool skipped = machine.count(info.name) > 0 || excluded.count(pid) > 0;
        for (int p = info.parent; p > 1 && !ours && !skipped; p = table.count(p) ? table.at(p).parent : 0) {
            skipped = excluded.count(p) > 0;
            ours = p == root;
        }
        if (!ours || skipped)
            continue;
        usage.cpuSeconds += info.cpuSeconds;
        usage.residentMb += info.residentMb;
        ++usage.count;
    }
    return usage;
}

// CPU seconds of a process's threads by name, numbered ones together
// ("llvmpipe-0", "llvmpipe-1": "llvmpipe-*").
std::map<QString, double> threadCpu(int pid)
{
    std::map<QString, double> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<ProcStat> stat = readStat(tasks + u'/' + tid + QStringLiteral("/stat"));
        if (!stat)
            continue;
        QString name = tid.toInt() == pid ? QStringLiteral("main") : stat->name;
        static const QRegularExpression numbered(QStringLiteral("[-_:]?\\d+$"));
        name.replace(numbered, QStringLiteral("-*"));
        threads[name] += stat->cpuSeconds;
    }
    return threads;
}

bool descendsFrom(const std::map<int, ProcessInfo>& table, int pid, int root)
{
    for (int p = table.count(pid) ? table.at(pid).parent : 0; p > 1; p = table.count(p) ? table.at(p).parent : 0)
        if (p == root)
            return true;
    return false;
}

// The CPU time of the private X server this process started.
double displayCpuSeconds(const std::map<int, ProcessInfo>& table, int self)
{
    double cpu = 0;
    for (const auto& [pid, info] : table)
        if (info.name == QLatin1String("Xvfb") && descendsFrom(table, pid, self))
            cpu += info.cpuSeconds;
    return cpu;
}

double threadCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

double ownCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// Least-squares growth in MB a minute of (seconds, MB) samples.
double growthPerMinute(const std::vector<std::pair<double, double>>& samples)
{
    if (samples.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : samples) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(samples.size());
    const double denominator = n * sxx - sx * sx;
    return denominator == 0 ? 0 : 60.0 * (n * sxy - sx * sy) / denominator;
}

// The figures a case holds to a goal: each says whether it meets it, and the
// case ends by naming those that missed. A miss is not a failure: the figures
// are read by whoever runs the bench (the brief run's mean nothing).
class Goals {
public:
    // " goal at most 1.25, met" or ", MISSED", to follow the figure on its line.
    std::string atMost(const std::string& figure, double value, double goal)
    {
        char said[96];
        const bool met = value <= goal;
        std::snprintf(said, sizeof said, "goal at most %.2f, %s", goal, met ? "met" : "MISSED");
        if (!met) {
            char missed[160];
            std::snprintf(missed, sizeof missed, "%s %.2f (goal at most %.2f)", figure.c_str(), value, goal);
            m_missed.push_back(missed);
        }
        ++m_figures;
        return said;
    }

    ~Goals()
    {
        if (m_missed.empty()) {
            std::printf("goals: all %d met\n", m_figures);
            return;
        }
        std::printf("goals: %zu of %d MISSED%s:\n", m_missed.size(), m_figures,
                    std::getenv("QUILLORBIT_BENCH_BRIEF") ? " (a brief run: its figures mean nothing)" : "");
        for (const std::string& missed : m_missed)
            std::printf("  %s\n", missed.c_str());
        std::fflush(stdout);
    }

private:
    int m_figures = 0;
    std::vector<std::string> m_missed;
};

// ---- The benchmark ------------------------------------------------------------

class ScreenBench : public Journey {
protected:
    // Signed in, English heard and Spanish shown, the mode's card chosen. A
    // card or language chosen while the pair cannot be translated here (the
    // first pair, French to Chinese, and English to Chinese) brings up the
    // permission sheet a moment later: it is closed as a user would.
    void chooseMode(const QString& mode)
    {
        launch();
        signIn();
        const QString card = mode + QStringLiteral("ModeCard");
        click(card);
        waitForItem(card, [](const Item& shown) { return shown.selected == true; });
        closePermissionSheetIfShown();
        chooseFromList(QStringLiteral("sourceLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("English"));
        waitForText(QStringLiteral("sourceLanguageButton"), QStringLiteral("English"));
        closePermissionSheetIfShown();
        chooseFromList(QStringLiteral("targetLanguageButton"), QStringLiteral("languageRow"), QStringLiteral("Spanish"));
        waitForText(QStringLiteral("targetLanguageButton"), QStringLiteral("Spanish"));
        closePermissionSheetIfShown();
        screenshot(QStringLiteral("mode-chosen"));
    }
    // The sink whose monitor the overlay's chosen source records.
    const char* overlaySink()
    {
        const std::optional<Item> chip = item(QStringLiteral("audioSourceChip"));
        const bool system = chip && (chip->text.contains(QStringLiteral("系统"))
                                     || chip->texts.join(u' ').contains(QStringLiteral("系统")));
        return system ? PulseTestDaemon::outputSink : PulseTestDaemon::microphoneFeedSink;
    }
    static const char* sinkOf(AppViewModel& vm)
    {
        return vm.currentAudioInputSource() == AudioInputSource::microphone ? PulseTestDaemon::microphoneFeedSink
                                                                             : PulseTestDaemon::outputSink;
    }
    int programPid() { return int(program().processId()); }
};

const QString kDescription = QStringLiteral("A robot gripper that sorts parts on a conveyor.");

TEST_F(ScreenBench, QuestionToFirstAnswerPieceDrawn)
{
    const int runs = setting("QUILLORBIT_BENCH_RUNS", 5);
    std::vector<std::vector<int16_t>> audio;
    std::vector<size_t> ends;
    for (const QString& question : kQuestions) {
        audio.push_back(sentenceSamples(question));
        ASSERT_FALSE(audio.back().empty()) << "could not synthesise " << qPrintable(question);
        ends.push_back(speechEnd(audio.back()));
    }

    // On screen: a defence prepared from its description, through the sheet.
    chooseMode(QStringLiteral("pre"));
    click(QStringLiteral("startAssistanceButton"));
    typeInto(QStringLiteral("descriptionField"), kDescription);
    // The sheet's buttons are below its fold.
    scroll(QStringLiteral("sheetScroller"), 5);
    click(QStringLiteral("submitButton"));
    screenshot(QStringLiteral("submitted"));
    click(QStringLiteral("missingFilesContinueButton"));
    waitForText(QStringLiteral("sessionPrimaryButton"), QStringLiteral("开始"), 60000);
    click(QStringLiteral("sessionPrimaryButton"));
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "the program does not listen";
    const char* programSink = overlaySink();
    screenshot(QStringLiteral("listening"));

    // Headless: the same, in this process (after the program started: the
    // harness points this process's own capture at its sound server).
    LiveHarness live(Scenario::preferences(AppMode::pre, SupportedTranslationLanguage::english(),
                                           SupportedTranslationLanguage::spanish()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("screen-bench")));
    AppViewModel& vm = live.vm();
    vm.setPreProjectDescription(kDescription);
    vm.prepareCurrentModeSession();
    ASSERT_TRUE(live.waitFor([&] { return vm.prePreparationState() != PreparationStageState::preparing; },
                             "the preparation"));
    ASSERT_TRUE(live.startListening());
    std::optional<Clock::time_point> applied;
    QObject::connect(&vm, &AppViewModel::answerStatusTextChanged, [&] {
        if (!applied && vm.answerStatusText() == QStringLiteral("正在流式生成回答"))
            applied = Clock::now();
    });

    const auto headless = [&](size_t index) -> std::optional<double> {
        const size_t turns = vm.history().size();
        applied.reset();
        const auto playedAt = playToTheEnd(live.daemon().serverAddress(), sinkOf(vm), audio[index].data(), ends[index]);
        if (!playedAt)
            return std::nullopt;
        const bool answered = runUntil([&] { return applied.has_value(); }, 20000);
        // The answer completes and its turn is recorded before the next question.
        runUntil([&] { return vm.history().size() > turns && !vm.isAnswerStreaming(); }, 20000);
        idle(300);
        if (!answered)
            return std::nullopt;
        return msBetween(*playedAt, *applied);
    };
    // The stand-in's answer opens with "关于「" and the question as heard, in
    // pieces of six characters: the first piece reads "关于「" and the first
    // three letters of the question, which differ from the question before.
    const auto onScreen = [&](size_t index) -> std::optional<double> {
        QString question = kQuestions[qsizetype(index)];
        question[0] = question[0].toUpper();
        if (!watchText(QStringLiteral("answerPanel"), QStringLiteral("关于「") + question.left(3)))
            return std::nullopt;
        const auto playedAt = playToTheEnd(sound().serverAddress(), programSink, audio[index].data(), ends[index]);
        if (!playedAt)
            return std::nullopt;
        std::optional<qint64> drawn;
        waitFor([&] { return (drawn = drawnAt(QStringLiteral("answerPanel"))).has_value(); }, 20000);
        // The answer completes, its translation comes and the turn is recorded.
        QStringList before;
        QElapsedTimer unchanged;
        unchanged.start();
        waitFor([&] {
            const QStringList now = item(QStringLiteral("answerPanel")).value_or(Item()).texts;
            if (now != before) {
                before = now;
                unchanged.restart();
            }
            return unchanged.elapsed() > 1500;
        }, 20000);
        if (!drawn)
            return std::nullopt;
        return msBetween(*playedAt, fromNanoseconds(*drawn));
    };

    struct Run {
        QString question;
        double headlessMs = 0;
        double screenMs = 0;
    };
    std::vector<Run> measured;
    // Run 0 warms both up and is not counted; the order alternates.
    for (int run = 0; run <= runs; ++run) {
        const size_t index = size_t(run) % audio.size();
        std::optional<double> h, s;
        if (run % 2) {
            s = onScreen(index);
            h = headless(index);
        } else {
            h = headless(index);
            s = onScreen(index);
        }
        if (run == 1)
            screenshot(QStringLiteral("answered"));
        if (!h || !s) {
            std::printf("run %d (%s): %s\n", run, qPrintable(kQuestions[qsizetype(index)]),
                        !h ? "no answer headless" : "no answer drawn on screen");
            continue;
        }
        if (run > 0)
            measured.push_back({kQuestions[qsizetype(index)], *h, *s});
    }
    vm.requestStopSession();
    if (vm.isFinishingHeardSpeech())
        vm.requestStopSession(); // ends with what is shown, as before
    if (vm.showsHistorySaveConfirmation())
        vm.finishStopSession(false);

    std::printf("\nload average %s, %zu measured questions of %d\n", qPrintable(loadAverage()), measured.size(), runs);
    std::printf("%-44s %12s %12s %8s\n", "question", "headless_ms", "screen_ms", "ratio");
    std::vector<double> headlessMs, screenMs, ratios, extra;
    for (const Run& r : measured) {
        std::printf("%-44s %12.1f %12.1f %8.3f\n", qPrintable(r.question), r.headlessMs, r.screenMs,
                    r.screenMs / r.headlessMs);
        headlessMs.push_back(r.headlessMs);
        screenMs.push_back(r.screenMs);
        ratios.push_back(r.screenMs / r.headlessMs);
        extra.push_back(r.screenMs - r.headlessMs);
    }
    const Stats h = stats(headlessMs), s = stats(screenMs), q = stats(ratios), e = stats(extra);
    std::printf("end of speech -> first answer piece applied, headless: median %.1f ms (max %.1f)\n", h.median, h.max);
    std::printf("end of speech -> first answer piece drawn on screen: median %.1f ms (max %.1f)\n", s.median, s.max);
    std::printf("screen minus headless: median %.1f ms (max %.1f)\n", e.median, e.max);
    Goals goals;
    const double ofMedians = h.median > 0 ? s.median / h.median : 0.0;
    std::printf("ratio screen / headless: of the medians %.3f, median of the pairs %.3f (max %.3f); %s\n", ofMedians,
                q.median, q.max, goals.atMost("ratio screen / headless of the medians", ofMedians, 1.15).c_str());
    EXPECT_FALSE(measured.empty());
}

// How the program is run: the scene graph it is told to draw with
// ("software"; "opengl", Qt's default, on Mesa's llvmpipe where there is no
// GPU; or none: the program's own choice) and its display scale.
struct Variant {
    std::string sceneGraph;
    double scale = 1.0;
};

std::string variantName(const Variant& variant)
{
    const std::string name = variant.sceneGraph.empty() ? std::string("own") : variant.sceneGraph;
    return variant.scale == 1.0 ? name : name + "_scale_" + std::to_string(int(std::lround(variant.scale * 100)));
}

// A session shown by the program beside the same session headless, the
// program drawing as the test's variant says.
class SessionBench : public ScreenBench, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override
    {
        ScreenBench::SetUp();
        for (const char* variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QT_SCALE_FACTOR",
                                     "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"})
            unsetProgramVariable(QString::fromLatin1(variable));
        if (!GetParam().sceneGraph.empty())
            setProgramVariable(QStringLiteral("QT_QUICK_BACKEND"), GetParam().sceneGraph == "software"
                                                                      ? QStringLiteral("software")
                                                                      : QStringLiteral("rhi"));
        if (GetParam().scale != 1.0)
            setProgramVariable(QStringLiteral("QT_SCALE_FACTOR"), QString::number(GetParam().scale));
    }

    // What draws the program's windows, as it says through its probe.
    QString drawnWith()
    {
        QStringList seen;
        for (const QJsonObject& window : windows()) {
            const QString graph = window.value("sceneGraph").toString();
            if (window.value("visible").toBool() && !graph.isEmpty() && !seen.contains(graph))
                seen.push_back(graph);
        }
        return seen.isEmpty() ? QStringLiteral("unknown") : seen.join(QStringLiteral(" and "));
    }

    // Both sessions listening, the same looped talk played into both at
    // once for $QUILLORBIT_BENCH_SECONDS: CPU, frames and memory side by side.
    void measure(AppMode mode, const char* programSink)
    {
        const int seconds = setting("QUILLORBIT_BENCH_SECONDS", 120);
        const std::vector<int16_t> passage = lecturePassage();
        ASSERT_FALSE(passage.empty());
        LiveHarness live(Scenario::preferences(mode, SupportedTranslationLanguage::english(),
                                               SupportedTranslationLanguage::spanish()));
        ASSERT_TRUE(live.start());
        ASSERT_TRUE(live.signIn(Scenario::uniqueEmail("screen-bench-session")));
        ASSERT_TRUE(live.startListening());
        AppViewModel& vm = live.vm();
        int changes = 0;
        QObject::connect(&vm, &AppViewModel::displayItemsChanged, [&changes] { ++changes; });

        std::atomic<bool> failedOnScreen{false}, failedHeadless{false};
        std::atomic<bool> stopOnScreen{false}, stopHeadless{false};
        std::atomic<double> playerCpu{0};
        // The players are this process's threads: their CPU is taken out of the headless figure.
        const auto player = [&](QString server, const char* sink, std::atomic<bool>* done, std::atomic<bool>* failed) {
            return std::thread([&passage, &playerCpu, seconds, server, sink, done, failed] {
                playLooped(server, sink, passage, seconds, *done, *failed);
                playerCpu.fetch_add(threadCpuSeconds());
            });
        };

        const int self = int(getpid());
        const int pid = programPid();
        const auto table0 = processTable();
        const double ownCpu0 = ownCpuSeconds();
        const double programCpu0 = table0.at(pid).cpuSeconds;
        const std::map<QString, double> programThreads0 = threadCpu(pid);
        const std::map<QString, double> ownThreads0 = threadCpu(self);
        const Usage programPipes0 = pipelinesOf(table0, pid, {});
        const Usage headlessPipes0 = pipelinesOf(table0, self, {pid});
        const double xvfbCpu0 = displayCpuSeconds(table0, self);
        const qint64 frames0 = framesSwapped();
        screenshot(QStringLiteral("listening"));

        std::thread onScreenPlayer = player(sound().serverAddress(), programSink, &stopOnScreen, &failedOnScreen);
        std::thread headlessPlayer = player(live.daemon().serverAddress(), sinkOf(vm), &stopHeadless, &failedHeadless);
        QElapsedTimer wall;
        wall.start();
        std::vector<std::pair<double, double>> programMb, programPipesMb, headlessMb, headlessPipesMb;
        const QSize screen = QGuiApplication::primaryScreen()->size();
        std::printf("scene graph %s (%s, drawn with %s), screen %dx%d at display scale %.2f; load average at start %s; "
                    "passage %.1f s, looped for %d s\n",
                    GetParam().sceneGraph.empty() ? "the program's own choice" : GetParam().sceneGraph.c_str(),
                    variantName(GetParam()).c_str(), qPrintable(drawnWith()), screen.width(), screen.height(),
                    GetParam().scale, qPrintable(loadAverage()), double(passage.size()) / kRate, seconds);
        std::printf("%8s %12s %12s %12s %12s\n", "time_s", "program_MB", "its_pipes_MB", "headless_MB", "its_pipes_MB");
        while (!(stopOnScreen && stopHeadless)) {
            idle(10000);
            const double at = double(wall.elapsed()) / 1000.0;
            const auto table = processTable();
            if (!table.count(pid))
                break;
            programMb.push_back({at, table.at(pid).residentMb});
            programPipesMb.push_back({at, pipelinesOf(table, pid, {}).residentMb});
            headlessMb.push_back({at, table.at(self).residentMb});
            headlessPipesMb.push_back({at, pipelinesOf(table, self, {pid}).residentMb});
            std::printf("%8.0f %12.1f %12.1f %12.1f %12.1f\n", at, programMb.back().second, programPipesMb.back().second,
                        headlessMb.back().second, headlessPipesMb.back().second);
            std::fflush(stdout);
        }
        onScreenPlayer.join();
        headlessPlayer.join();
        const double elapsed = double(wall.elapsed()) / 1000.0;
        const auto table1 = processTable();
        ASSERT_TRUE(table1.count(pid)) << "the program ended";
        ASSERT_FALSE(failedOnScreen || failedHeadless) << "playback failed";
        const qint64 frames = framesSwapped() - frames0;
        const double programCpu = table1.at(pid).cpuSeconds - programCpu0;
        const std::map<QString, double> programThreads1 = threadCpu(pid);
        const std::map<QString, double> ownThreads1 = threadCpu(self);
        const double programPipesCpu = pipelinesOf(table1, pid, {}).cpuSeconds - programPipes0.cpuSeconds;
        const double headlessCpu = ownCpuSeconds() - ownCpu0 - playerCpu;
        const double headlessPipesCpu = pipelinesOf(table1, self, {pid}).cpuSeconds - headlessPipes0.cpuSeconds;
        const double xvfbCpu = displayCpuSeconds(table1, self) - xvfbCpu0;
        screenshot(QStringLiteral("after-the-session"));

        const auto share = [&](double cpu) { return 100.0 * cpu / elapsed; };
        std::printf("\nload average at end %s; %.0f s of session, %zu turns committed headless, %.1f changes of the "
                    "shown items a second headless, the program's windows %.1f frames a second\n",
                    qPrintable(loadAverage()), elapsed, vm.history().size(), changes / elapsed, frames / elapsed);
        std::printf("CPU (one core = 100%%): program %.1f%% + its pipelines %.1f%% = %.1f%%; headless session %.1f%% + "
                    "its pipelines %.1f%% = %.1f%%; the X server %.1f%%\n",
                    share(programCpu), share(programPipesCpu), share(programCpu + programPipesCpu), share(headlessCpu),
                    share(headlessPipesCpu), share(headlessCpu + headlessPipesCpu), share(xvfbCpu));
        const auto byThread = [&](const char* what, const std::map<QString, double>& before,
                                  const std::map<QString, double>& after) {
            std::printf("  %s by thread:", what);
            for (const auto& [name, cpu] : after) {
                const auto earlier = before.find(name);
                const double used = share(cpu - (earlier == before.end() ? 0.0 : earlier->second));
                if (used >= 0.2)
                    std::printf(" %s %.1f%%;", qPrintable(name), used);
            }
            std::printf("\n");
        };
        byThread("the program", programThreads0, programThreads1);
        byThread("this process (headless, with the players)", ownThreads0, ownThreads1);
        const double headlessTotal = headlessCpu + headlessPipesCpu;
        Goals goals;
        const double cpuRatio = (programCpu + programPipesCpu) / headlessTotal;
        std::printf("CPU ratio program / headless: %.2f (with the X server's drawing %.2f); %s\n", cpuRatio,
                    (programCpu + programPipesCpu + xvfbCpu) / headlessTotal,
                    goals.atMost("CPU ratio program / headless", cpuRatio, 1.25).c_str());
        // The two recognisers alone differ by a few points of a core from run
        // to run, more than the drawing costs: the rest apart from them.
        const auto decoders = [](const std::map<QString, double>& before, const std::map<QString, double>& after) {
            const auto at = [](const std::map<QString, double>& threads) {
                const auto found = threads.find(QStringLiteral("speech-decoder"));
                return found == threads.end() ? 0.0 : found->second;
            };
            return std::max(0.0, at(after) - at(before));
        };
        const double programDecoder = decoders(programThreads0, programThreads1);
        const double headlessDecoder = decoders(ownThreads0, ownThreads1);
        const double programRest = programCpu + programPipesCpu - programDecoder;
        const double headlessRest = headlessTotal - headlessDecoder;
        std::printf("the decoders: program %.1f%%, headless %.1f%%; the rest (the main thread with the drawing, the "
                    "other threads, the pipelines): program %.1f%%, headless %.1f%%, the drawing's share %+.1f points of a "
                    "core\n",
                    share(programDecoder), share(headlessDecoder), share(programRest), share(headlessRest),
                    share(programRest - headlessRest));
        const double alikeRatio = (programRest + headlessDecoder) / headlessTotal;
        std::printf("CPU ratio with the decoders counted alike (the headless one's for both): %.2f; %s\n", alikeRatio,
                    goals.atMost("CPU ratio with the decoders counted alike", alikeRatio, 1.25).c_str());
        const auto memory = [](const char* name, const std::vector<std::pair<double, double>>& samples) {
            if (samples.empty())
                return;
            double peak = 0;
            for (const auto& [at, mb] : samples)
                peak = std::max(peak, mb);
            // After the first minute: the session's start-up is over.
            std::vector<std::pair<double, double>> settled;
            for (const auto& sample : samples)
                if (sample.first >= 60)
                    settled.push_back(sample);
            std::printf("  %-34s first %.1f MB, peak %.1f MB, end %.1f MB, growth after the first minute %+.2f MB/min\n",
                        name, samples.front().second, peak, samples.back().second, growthPerMinute(settled));
        };
        std::printf("resident memory, every 10 s:\n");
        memory("program", programMb);
        memory("its pipelines", programPipesMb);
        memory("headless (this process)", headlessMb);
        memory("headless pipelines", headlessPipesMb);

        vm.requestStopSession();

        if (vm.isFinishingHeardSpeech())

            vm.requestStopSession(); // ends with what is shown, as before
        if (vm.showsHistorySaveConfirmation())
            vm.finishStopSession(false);
    }
};

// Lecture mode, the overlay's feed showing.
TEST_P(SessionBench, Lecture)
{
    chooseMode(QStringLiteral("lecture"));
    click(QStringLiteral("startAssistanceButton"));
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("开始"));
    const char* programSink = overlaySink();
    click(QStringLiteral("lecturePrimaryButton"));
    waitForText(QStringLiteral("lecturePrimaryButton"), QStringLiteral("暂停"));
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "the program does not listen";
    measure(AppMode::lecture, programSink);
    waitForItem(QStringLiteral("lectureOverlayView"));
}

// Drama mode, the subtitle bar showing; drama listens to the system audio.
TEST_P(SessionBench, Drama)
{
    chooseMode(QStringLiteral("drama"));
    click(QStringLiteral("startAssistanceButton"));
    waitForItem(QStringLiteral("dramaSubtitleOverlayView"));
    ASSERT_TRUE(waitFor([&] { return sound().hasRecordStream(); })) << "the program does not listen";
    measure(AppMode::drama, PulseTestDaemon::outputSink);
    waitForItem(QStringLiteral("dramaSubtitleOverlayView"));
}

// Both scene graphs at scale 1, and the program's own choice at whole and
// fractional display scales.
INSTANTIATE_TEST_SUITE_P(SceneGraph, SessionBench,
                         ::testing::Values(Variant{"software", 1.0}, Variant{"opengl", 1.0}, Variant{"", 1.0},
                                           Variant{"", 1.25}, Variant{"", 1.5}, Variant{"", 1.8}, Variant{"", 2.0}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return variantName(info.param); });

} // namespace
