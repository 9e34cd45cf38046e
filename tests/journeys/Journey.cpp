/*
 * Runs the built program as a separate process and uses it from outside, as a person would:
 * pointer and keys go through xdotool to the X screen, while a probe connection tells which items
 * the program shows and where. SetUp() gives each journey a temporary home, a backend and a sound
 * daemon of its own, and the journey then starts the program. Steps first wait for the item they
 * need, in device pixels, and then act on its position. TearDown() ends the program before the
 * services it uses and keeps logs and pictures of a failed journey.
 */
#include "Journey.h"

#include "KeptAptPackageNames.h"
#include "RuntimeLogSince.h"
#include "SpeechTestAudio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The display scale the program runs at ($QUILLORBIT_JOURNEY_SCALE, as
// QT_SCALE_FACTOR takes it); empty at Qt's own.
QString journeyScale()
{
    return qEnvironmentVariable("QUILLORBIT_JOURNEY_SCALE").trimmed();
}

// One folder for each test, with the scale added if one is set: Suite.Name at 1.5 becomes
// Suite.Name-scale-150. It can be called only while a test runs, as there is no current test
// otherwise.
QString screenshotFolder()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString folder = QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots/journeys/%1.%2")
                         .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    // The same journey at another scale may run beside it.
    if (const QString scale = journeyScale(); !scale.isEmpty())
        folder += QStringLiteral("-scale-") + QString::number(qRound(scale.toDouble() * 100));
    return folder;
}

} // namespace

// Does not start the program, so a journey can still place files or change variables before it
// calls launch().
void Journey::SetUp()
{
    ASSERT_TRUE(m_home.isValid());
    for (const char* folder : {"data", "state", "config", "runtime", "home", "user", "bin"})
        QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
    // The desktop's opener, as the program finds it on its PATH: it records
    // what it was asked to open instead of starting a file manager.
    QFile opener(m_home.filePath(QStringLiteral("bin/xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // Each call adds one line with its arguments joined by spaces. The script finds the record
    // from its own place, one folder above bin, where desktopOpened() reads it.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/../opened\"\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The XDG rules ask for a runtime folder that its owner alone can enter, and Qt complains
    // about others.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(screenshotFolder()).removeRecursively();
    QDir().mkpath(screenshotFolder());
    if (startsWithAptPackageNames())
        keepAptPackageNames(dataFolder());
    if (const QString scale = journeyScale(); !scale.isEmpty())
        setProgramVariable(QStringLiteral("QT_SCALE_FACTOR"), scale);

    // The program's backend address is fixed at build time; the journey runs
    // in a network of its own, so that port is free here.
    DevServer::Options options;
    options.extraArguments = {QStringLiteral("--port"), QString::number(QUILLORBIT_DEVSERVER_PORT)};
    m_server = std::make_unique<DevServer>(options);
    m_sound = std::make_unique<PulseTestDaemon>();
    ASSERT_TRUE(m_sound->start()) << qPrintable(m_sound->error());
}

// The order matters. The failure picture needs the program still on screen, and the throttle has
// to go before terminate(), since a stopped process does not act on SIGTERM. The output is
// gathered after the exit so that the last lines are in it, and the sound and the server outlive
// the program.
void Journey::TearDown()
{
    if (HasFailure())
        screenshot(QStringLiteral("failed"));
    m_probe.disconnect();
    m_throttle.reset();
    if (m_program && m_program->state() != QProcess::NotRunning) {
        m_program->terminate();
        // Ten seconds to leave by itself, then it is killed; the wait after that lets QProcess
        // take note of the end.
        if (!m_program->waitForFinished(10000))
            m_program->kill();
        m_program->waitForFinished(patienceMs);
    }
    if (HasFailure())
        keepFailure();
    m_program.reset();
    m_sound.reset();
    m_server.reset();
}

void Journey::keepFailure()
{
    const QByteArray output = m_program ? m_program->readAll() : QByteArray();
    if (m_program)
        std::fprintf(stderr, "--- the program's output ---\n%s\n", output.constData());
    // The program's own account of what happened, beside the pictures.
    const QDir shots(screenshotFolder());
    QFile::copy(stateFolder() + QStringLiteral("/logs/runtime-debug.log"), shots.filePath(QStringLiteral("runtime-debug.log")));
    QFile written(shots.filePath(QStringLiteral("program-output.log")));
    if (written.open(QIODevice::WriteOnly))
        written.write(output);
    // Closed before the folder is copied below, so that the copy does not miss output still in the
    // buffer.
    written.close();
    // All of it again under a name of its own: the journey's next run (a
    // repetition under load) starts its folder afresh.
    const QString name = QStringLiteral(QUILLORBIT_BINARY_DIR "/journey-logs/%1-%2-%3")
                             .arg(QFileInfo(shots.path()).fileName(),
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(QCoreApplication::applicationPid());
    QString kept = name;
    // The time goes down to the second and the process id stays the same in one run, so a name can
    // be taken; it then gets -2, -3 and so on. QFile::copy would not overwrite the earlier files.
    for (int again = 2; QDir(kept).exists(); ++again)
        kept = name + u'-' + QString::number(again);
    QDir().mkpath(kept);
    for (const QString& name : shots.entryList(QDir::Files))
        QFile::copy(shots.filePath(name), QDir(kept).filePath(name));
    std::fprintf(stderr, "the failure's logs and pictures: %s\n", qPrintable(kept));
}

// Counts occurrences in the whole log of this journey, also within longer lines, and gives 0 while
// there is no log. To see whether an action logged something, compare the counts from before and
// after it.
int Journey::timesLogged(const QString& line) const
{
    QFile log(stateFolder() + QStringLiteral("/logs/runtime-debug.log"));
    return log.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(log.readAll()).count(line)) : 0;
}

void Journey::listenAfter(const std::function<void()>& start)
{
    // The mark is set before start() runs: set later, it could miss a quick line, and without it a
    // line from earlier listening would count.
    const RuntimeLogSince log(stateFolder() + QStringLiteral("/logs/runtime-debug.log"));
    start();
    EXPECT_TRUE(waitFor([&] { return log.added().contains("[asr-capture] capture delivers sound"); }))
        << "capture never delivered sound";
}

// The program's folders lie one level below the XDG folders that programEnvironment() sets; the
// user and bin folders sit directly in the temporary home.
QString Journey::dataFolder() const { return m_home.filePath(QStringLiteral("data/Quillorbit")); }
QString Journey::stateFolder() const { return m_home.filePath(QStringLiteral("state/Quillorbit")); }
QString Journey::configFolder() const { return m_home.filePath(QStringLiteral("config/Quillorbit")); }
QString Journey::userFolder() const { return m_home.filePath(QStringLiteral("user")); }
QString Journey::binFolder() const { return m_home.filePath(QStringLiteral("bin")); }

QStringList Journey::desktopOpened() const
{
    QFile record(m_home.filePath(QStringLiteral("opened")));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Starts from the test's own environment and lays the journey's values over it. Removals come
// before m_extraVariables, so a variable that is in both ends up set, and an extra variable also
// wins over the values given here.
QProcessEnvironment Journey::programEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    // Compiled QML and shaders are kept between journeys: starts stay quick.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral(QUILLORBIT_BINARY_DIR "/tests/journeys/cache"));
    // xdotool and the screenshots work on an X screen, so the program has to draw on one even
    // where it would pick Wayland.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QUILLORBIT_ITEM_PROBE"), m_home.filePath(QStringLiteral("runtime/item-probe")));
    // The journey's bin comes first, so its xdg-open is found ahead of the system's.
    env.insert(QStringLiteral("PATH"), m_home.filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    // Not passed on, so the program does not inherit the session bus of whoever runs the tests.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const QString& name : m_removedVariables)
        env.remove(name);
    env.insert(m_extraVariables);
    return env;
}

// Replaces a program that still runs: the handle that launchBeside() returns is dropped at once,
// and a QProcess kills its process when it is destroyed. Use launchBeside() to keep both.
void Journey::launch()
{
    launchBeside();
    answering();
}

// The caller owns the earlier process and has to hold on to the handle for as long as that process
// should live. The probe is disconnected, so answering() must succeed before anything is asked of
// the new program.
std::unique_ptr<QProcess> Journey::launchBeside()
{
    m_probe.disconnect();
    std::unique_ptr<QProcess> before = std::move(m_program);
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(programEnvironment());
    m_program->setProcessChannelMode(QProcess::MergedChannels);
    // A journey that crashes takes the program with it.
    m_program->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_program->start(QStringLiteral(QUILLORBIT_PROGRAM), {});
    EXPECT_TRUE(m_program->waitForStarted(patienceMs)) << qPrintable(m_program->errorString());
    return before;
}

// Lets the program run 10 ms in every 100 ms on one core, as the kernel's
// quota does for a group held to a tenth of a core: all its threads share
// that time, so a decoder at work takes it from the main thread. Signalled
// through a pidfd, which never reaches another process that took the id.
class Journey::Throttle {
public:
    // Without a pidfd no thread starts and holds() is false, so the caller can tell that nothing
    // is being held.
    explicit Throttle(qint64 pid)
        : m_pidfd(int(::syscall(SYS_pidfd_open, pid_t(pid), 0)))
    {
        if (m_pidfd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    // Leaves the program running. The flag is set under the lock so that the thread cannot miss it
    // on its way into a wait. After the join no further SIGSTOP can come, so the SIGCONT sent here
    // is the last word, and the descriptor that carries it is closed after it.
    ~Throttle()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_pidfd >= 0) {
            signal(SIGCONT);
            ::close(m_pidfd);
        }
    }
    bool holds() const { return m_pidfd >= 0; }

private:
    void signal(int number) const { ::syscall(SYS_pidfd_send_signal, m_pidfd, number, nullptr, 0); }
    // Both waits give up the mutex, which is what lets the destructor set m_stop. They end early
    // once it is set, and even then SIGCONT follows the SIGSTOP of the same round.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // fixed-wait: the quota's own pace, 90 ms held and 10 ms run
            signal(SIGSTOP);
            m_wake.wait_for(lock, std::chrono::milliseconds(90), [this] { return m_stop; });
            signal(SIGCONT);
            m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stop; });
        }
    }

    int m_pidfd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Defined here, where Throttle is a complete type, because destroying the pointer to it needs its
// destructor.
Journey::Journey() = default;
Journey::~Journey() = default;

// Pinning alone leaves a full core and pausing alone leaves several, so both are needed for a
// tenth of one. The last core is taken: number 7 of 8, or 0 if there is just one.
void Journey::holdToATenthOfACore()
{
    ASSERT_TRUE(m_program && m_program->state() == QProcess::Running);
    // Every thread it has; those it starts later inherit the core.
    QProcess pin;
    pin.setProcessChannelMode(QProcess::MergedChannels);
    pin.start(QStringLiteral("taskset"), {QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("-c"),
                                          QString::number(std::max(0, QThread::idealThreadCount() - 1)),
                                          QString::number(m_program->processId())});
    ASSERT_TRUE(pin.waitForFinished(patienceMs));
    ASSERT_EQ(pin.exitCode(), 0) << pin.readAll().constData();
    m_throttle = std::make_unique<Throttle>(m_program->processId());
    ASSERT_TRUE(m_throttle->holds()) << "no pidfd for the program";
}

// Ends the pauses but not the pinning, so the program stays on its one core.
void Journey::letGo()
{
    m_throttle.reset();
}

// A program that has ended also ends the wait, so a failed start is reported at once with its
// output instead of after the whole patience.
void Journey::answering()
{
    ASSERT_TRUE(m_program);
    const QString probe = m_home.filePath(QStringLiteral("runtime/item-probe"));
    const bool answering = waitFor([&] {
        if (m_program->state() == QProcess::NotRunning)
            return true;
        return m_probe.connectTo(probe, 100);
    });
    ASSERT_TRUE(answering && m_program->state() == QProcess::Running)
        << "the program did not start: " << m_program->readAll().constData();
}

// Gives -1 for no program, for one still running after the time and for a crash. A Unix exit code
// lies between 0 and 255, so -1 is not mistaken for one. A program that outstays the time is left
// running.
int Journey::waitForExit(int timeoutMs)
{
    if (!m_program)
        return -1;
    if (!waitFor([&] { return m_program->state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    m_probe.disconnect();
    return m_program->exitStatus() == QProcess::NormalExit ? m_program->exitCode() : -1;
}

// Starts a second process in the same home while m_program and its probe connection stay as they
// are. Its exit code is read as in waitForExit(), but one that outstays the time is killed, so
// that it does not linger beside the first.
int Journey::launchAgain(int timeoutMs)
{
    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(QUILLORBIT_PROGRAM), {});
    if (!second.waitForStarted(patienceMs))
        return -1;
    if (!waitFor([&] { return second.state() == QProcess::NotRunning; }, timeoutMs)) {
        second.kill();
        second.waitForFinished(patienceMs);
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

QJsonObject Journey::ask(const QJsonObject& request)
{
    return m_probe.ask(request, patienceMs);
}

QList<Journey::Item> Journey::items(const QString& name)
{
    QList<Item> found;
    const QJsonArray list = ask({{"items", name}}).value("items").toArray();
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        Item item;
        // The probe speaks in the program's logical points; the X screen
        // (xdotool, the screenshots) in device pixels.
        const double ratio = entry.value("devicePixelRatio").toDouble(1.0);
        item.rect = QRectF(entry.value("x").toDouble() * ratio, entry.value("y").toDouble() * ratio,
                           entry.value("width").toDouble() * ratio, entry.value("height").toDouble() * ratio);
        item.visible = entry.value("visible").toBool();
        item.opacity = entry.value("opacity").toDouble();
        item.centreInView = entry.value("centreInView").toBool();
        item.enabled = entry.value("enabled").toBool();
        item.windowExposed = entry.value("windowExposed").toBool();
        item.windowActive = entry.value("windowActive").toBool();
        item.text = entry.value("text").toString();
        // Filled in just when the reply has them, so an item without such a state keeps the
        // field's default.
        if (entry.contains("checked"))
            item.checked = entry.value("checked").toBool();
        if (entry.contains("selected"))
            item.selected = entry.value("selected").toBool();
        for (const QJsonValue& text : entry.value("texts").toArray())
            item.texts.push_back(text.toString());
        // A position in the list that windows() returns, or -1 for none; windowIdOf() looks it up
        // there.
        item.window = entry.value("window").toInt(-1);
        found.push_back(item);
    }
    // Visible items come first, and otherwise the probe's order is kept. Since item() takes the
    // first, it gives a hidden one just when no visible one bears the name.
    std::stable_sort(found.begin(), found.end(), [](const Item& a, const Item& b) { return a.visible > b.visible; });
    return found;
}

std::optional<Journey::Item> Journey::item(const QString& name)
{
    const QList<Item> found = items(name);
    if (found.isEmpty())
        return std::nullopt;
    return found.front();
}

// Takes every item of that name in the probe's own order, hidden ones too, with an empty string
// for an item without text.
QStringList Journey::shownTexts(const QString& name)
{
    QStringList texts;
    for (const QJsonValue& value : ask({{"items", name}}).value("items").toArray())
        texts.push_back(value.toObject().value("text").toString());
    return texts;
}

QList<QJsonObject> Journey::windows()
{
    QList<QJsonObject> list;
    for (const QJsonValue& value : ask({{"windows", true}}).value("windows").toArray())
        list.push_back(value.toObject());
    return list;
}

// Has to be called before the action that brings the text up; drawnAt() asks for the outcome
// later. The time travels as a JSON number, a double, which holds whole numbers exactly up to
// 2^53.
std::optional<qint64> Journey::watchText(const QString& name, const QString& text)
{
    const QJsonObject reply = ask({{"watch", name}, {"text", text}});
    if (!reply.contains("armedAt"))
        return std::nullopt;
    return qint64(reply.value("armedAt").toDouble());
}

// Gives nothing for a reply without a time, so a caller can ask again until there is one.
std::optional<qint64> Journey::drawnAt(const QString& name)
{
    const QJsonObject reply = ask({{"drawn", name}});
    if (!reply.contains("drawnAt"))
        return std::nullopt;
    return qint64(reply.value("drawnAt").toDouble());
}

// The sum over the windows reported. Two readings tell that frames came in between, but not in
// which window.
qint64 Journey::framesSwapped()
{
    qint64 frames = 0;
    for (const QJsonValue window : ask({{"frames", true}}).value("frames").toArray())
        frames += qint64(window.toObject().value("swapped").toDouble());
    return frames;
}

bool Journey::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // Past a fatal failure the journey cannot reach what its later steps
    // wait for: they fail at once instead of each waiting its whole time.
    if (HasFatalFailure())
        return false;
    // The event loop runs between the checks, and QProcess needs it to notice that a process has
    // ended; the conditions that read state() rely on this.
    return QTest::qWaitFor(condition, timeoutMs);
}

// Waits for an item that is on screen, opaque, meets the condition and has come to rest, since a
// click goes to a fixed point that a moving item would have left. For an item sliding through x
// 40, 20 and 0, each change starts the 80 ms afresh, so it counts 80 ms after reaching 0. On a
// timeout the test fails, but the last item seen on screen is still returned, or an empty one if
// there was none.
Journey::Item Journey::waitForItem(const QString& name, const std::function<bool(const Item&)>& condition,
                                   int timeoutMs)
{
    Item last;
    std::optional<Item> before;
    QElapsedTimer unchanged;
    bool seen = false;
    const bool met = waitFor([&] {
        std::optional<Item> now;
        for (const Item& candidate : items(name)) {
            if (!candidate.visible || !candidate.windowExposed || candidate.opacity < 0.99 || !candidate.centreInView)
                continue;
            // Set before the condition is tried, so the failure message can tell an item in the
            // wrong state from one that never showed.
            seen = true;
            last = candidate;
            if (!condition || condition(candidate)) {
                now = candidate;
                break;
            }
        }
        // Where it was and as opaque as it was for longer than a few frames:
        // whatever moved it or faded it in has ended.
        if (!now || !before || now->rect != before->rect || now->opacity != before->opacity) {
            before = now;
            unchanged.start();
            return false;
        }
        // Nearly five frames at 60 Hz.
        return unchanged.elapsed() >= 80;
    }, timeoutMs);
    EXPECT_TRUE(met) << "\"" << qPrintable(name) << "\" "
                     << (seen ? "did not reach the state waited for; it shows: " + last.texts.join(" | ").toStdString()
                              : std::string("is not on screen"));
    return last;
}

// A hidden first entry means that none is visible, thanks to the order items() gives. Opacity does
// not count: an item faded to nothing but still visible is not gone. A timeout gives false without
// failing the test.
bool Journey::waitForItemGone(const QString& name, int timeoutMs)
{
    return waitFor([&] {
        const QList<Item> found = items(name);
        return found.isEmpty() || !found.front().visible || !found.front().windowExposed;
    }, timeoutMs);
}

// Looks for a part of the text, in exact case, in the item's own text or in those listed with it:
// "Save" also matches "Save as".
Journey::Item Journey::waitForText(const QString& name, const QString& text, int timeoutMs)
{
    return waitForItem(name, [&](const Item& item) {
        return item.text.contains(text) || std::any_of(item.texts.begin(), item.texts.end(), [&](const QString& shown) {
                   return shown.contains(text);
               });
    }, timeoutMs);
}

// A failed run is recorded as a failure but does not end the journey; the result tells the caller.
bool Journey::runXdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.setProcessChannelMode(QProcess::MergedChannels);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    const bool done = xdotool.waitForFinished(patienceMs) && xdotool.exitStatus() == QProcess::NormalExit
                      && xdotool.exitCode() == 0;
    EXPECT_TRUE(done) << "xdotool " << qPrintable(arguments.join(u' ')) << ": " << xdotool.readAll().constData();
    return done;
}

void Journey::click(const QString& name)
{
    const Item target = waitForItem(name, [](const Item& item) { return item.enabled; });
    // An item that never showed comes back empty, and its centre would put the click in the
    // screen's corner.
    if (!target.visible)
        return;
    clickAt(target.rect.center());
}

// Asks for less than click(): the item may be disabled, still moving or scrolled out of view.
void Journey::hover(const QString& name)
{
    std::optional<Item> target;
    const bool shown = waitFor([&] {
        target = item(name);
        return target && target->visible && target->windowExposed;
    });
    ASSERT_TRUE(shown) << "\"" << qPrintable(name) << "\" is not on screen";
    clickAt(target->rect.center(), false);
}

// Moves and clicks in one xdotool run: a first click at (300,200) becomes "mousemove --sync 300
// 200 click 1", a second one there just "click 1". m_pointer is what this method last set, so the
// pointer must not be moved by other means.
void Journey::clickAt(QPointF point, bool press)
{
    const QPoint target = point.toPoint();
    QStringList arguments;
    // --sync waits for the pointer's motion, which never comes when it is
    // already there.
    if (target != m_pointer)
        arguments += {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(target.x()),
                      QString::number(target.y())};
    m_pointer = target;
    if (press)
        arguments += {QStringLiteral("click"), QStringLiteral("1")};
    if (!arguments.isEmpty())
        runXdotool(arguments);
}

void Journey::scroll(const QString& name, int steps)
{
    hover(name);
    // On X the wheel is made of buttons: 4 turns it up, 5 down. Three steps down are three clicks
    // of button 5, 30 ms apart.
    runXdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(steps)),
                QStringLiteral("--delay"), QStringLiteral("30"), steps > 0 ? QStringLiteral("5") : QStringLiteral("4")});
}

// Turns the wheel one notch at a time and looks again after each, so it stops as soon as the
// item's centre is in view. An item that does not exist yet is waited for without scrolling, as
// there is no position to tell the direction.
void Journey::scrollTo(const QString& name, const QString& area)
{
    const Item over = waitForItem(area);
    clickAt(over.rect.center(), false);
    const bool reached = waitFor([&] {
        const std::optional<Item> target = item(name);
        if (!target || target->centreInView)
            return target.has_value();
        const bool below = target->rect.center().y() > over.rect.center().y();
        runXdotool({QStringLiteral("click"), below ? QStringLiteral("5") : QStringLiteral("4")});
        return false;
    });
    EXPECT_TRUE(reached) << "the wheel over \"" << qPrintable(area) << "\" does not bring \"" << qPrintable(name)
                         << "\" into view";
}

void Journey::type(const QString& text)
{
    // The "--" ends the options, so a text that begins with a hyphen is typed too.
    runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), QStringLiteral("--"), text});
}

void Journey::typeInto(const QString& field, const QString& text)
{
    click(field);
    // Read after the click and before the typing: a field that holds "ab" is expected to show
    // "abc" once "c" is typed.
    const QString expected = item(field).value_or(Item()).text + text;
    type(text);
    // A password field shows one mask character for each it holds.
    const auto masked = [&](const QString& shown) {
        // One character repeated, and one that was not typed. For "pass", "****" is a mask; for
        // "aaa", a plain field showing "aaa" is not, because "a" is in the text.
        return !shown.isEmpty() && shown.count(shown.front()) == shown.size() && !text.contains(shown.front());
    };
    const auto typed = [&](const QString& shown) {
        return shown == expected || (masked(shown) && shown.size() == expected.size());
    };
    // A key lost or typed twice fails here, as soon as it shows, instead of
    // at a later step that waits in vain for what the text would have done.
    const auto astray = [&](const QString& shown) {
        // With "hello" expected, "hel" is still under way and "hllo" has gone wrong. A mask tells
        // just its length, so an extra key shows at once, while a lost one ends the wait by its
        // timeout.
        return masked(shown) ? shown.size() > expected.size() : !expected.startsWith(shown);
    };
    QString shown;
    waitFor([&] {
        shown = item(field).value_or(Item()).text;
        return typed(shown) || astray(shown);
    });
    ASSERT_TRUE(typed(shown)) << "\"" << qPrintable(field) << "\" shows \"" << qPrintable(shown) << "\" for \""
                              << qPrintable(expected) << "\"";
}

void Journey::key(const QString& combination)
{
    runXdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combination});
}

// The account has to exist on the journey's server before the form is sent. Returns once the
// signed-in bar is on screen.
void Journey::signIn(const QString& email, const QString& password)
{
    server().createAccount(email, password);
    typeInto(QStringLiteral("emailField"), email);
    typeInto(QStringLiteral("passwordField"), password);
    click(QStringLiteral("primaryAuthButton"));
    waitForItem(QStringLiteral("signedInTopBar"));
}

void Journey::startAssistance(const QString& mode)
{
    const QString card = mode + QStringLiteral("ModeCard");
    click(card);
    // The start button is pressed after the card shows as selected, so that the session does not
    // begin in the mode chosen before. Whether it has begun is left to the caller.
    waitForItem(card, [](const Item& shown) { return shown.selected == true; });
    click(QStringLiteral("startAssistanceButton"));
}

void Journey::say(const QString& sentence, const char* sink)
{
    play(SpeechTestAudio::sentenceWav(sentence), sentence, sink);
}

void Journey::sayPassage(const QStringList& sentences, double pauseSeconds, const char* sink)
{
    play(SpeechTestAudio::passageWav(sentences, pauseSeconds), sentences.join(u' '), sink);
}

// Returns while the speech still plays, so the journey can act during it, and untilSaid() waits
// for the end. say() and sayPassage() do both in one call.
void Journey::startPassage(const QStringList& sentences, double pauseSeconds, const char* sink)
{
    startPlaying(SpeechTestAudio::passageWav(sentences, pauseSeconds), sentences.join(u' '), sink);
}

void Journey::play(const QString& wav, const QString& what, const char* sink)
{
    startPlaying(wav, what, sink);
    untilSaid();
}

void Journey::startPlaying(const QString& wav, const QString& what, const char* sink)
{
    // After this failure play() still calls untilSaid(), whose wait then ends at once.
    ASSERT_FALSE(wav.isEmpty()) << "could not synthesise " << qPrintable(what);
    // 16 kHz mono, 16 bits: the file's length in seconds.
    m_playingSeconds = int(QFileInfo(wav).size() / 32000);
    m_playing = what;
    ASSERT_TRUE(sound().play(wav, QString::fromLatin1(sink)));
}

// Uses the length that startPlaying() noted. A file of 160044 bytes at 32000 a second counts as 5
// seconds, so the wait may last (2 * 5 + 20) * 1000 = 30000 ms; the 20 seconds give short
// sentences room as well.
void Journey::untilSaid()
{
    // The speech's length, and as long again for a loaded machine.
    ASSERT_TRUE(waitFor([&] { return !sound().isPlaying(); }, (2 * m_playingSeconds + 20) * 1000))
        << "the speech did not finish playing: " << qPrintable(m_playing);
}

// No sheet within waitMs is a normal outcome and not a failure, but it costs the whole waitMs.
void Journey::closePermissionSheetIfShown(int waitMs)
{
    if (waitFor([&] { return item(QStringLiteral("permissionCloseButton")).value_or(Item()).visible; }, waitMs)) {
        click(QStringLiteral("permissionCloseButton"));
        waitForItemGone(QStringLiteral("permissionCloseButton"));
    }
}

// The sheet is looked for before each choice and after the last. Both lists name their rows
// languageRow, so the first choice has to show on its button before the second list is opened.
void Journey::chooseLanguages(const QString& source, const QString& target)
{
    closePermissionSheetIfShown();
    chooseFromList(QStringLiteral("sourceLanguageButton"), QStringLiteral("languageRow"), source);
    waitForText(QStringLiteral("sourceLanguageButton"), source);
    closePermissionSheetIfShown();
    chooseFromList(QStringLiteral("targetLanguageButton"), QStringLiteral("languageRow"), target);
    waitForText(QStringLiteral("targetLanguageButton"), target);
    closePermissionSheetIfShown();
}

// The label has to equal one of the row's texts in full, unlike in waitForText(). Rows are named
// by the prefix and a number counted from 0 without gaps, as the first missing number ends the
// list.
void Journey::chooseFromList(const QString& button, const QString& rowPrefix, const QString& label)
{
    click(button);
    // The list opens scrolled to its current choice, so row 0 may be out of
    // view: it is open once any row shows, and the row meant is found by its
    // words whether in view or not.
    QString row;
    std::optional<Item> shown;
    int rows = 0;
    const bool open = waitFor([&] {
        // Each pass starts from nothing, so a row found while the list was still filling is not
        // carried over.
        row.clear();
        shown.reset();
        for (rows = 0;; ++rows) {
            const QString name = rowPrefix + QString::number(rows);
            const std::optional<Item> found = item(name);
            if (!found)
                break;
            if (row.isEmpty() && found->texts.contains(label))
                row = name;
            if (!shown && found->visible && found->windowExposed && found->centreInView)
                shown = found;
        }
        return shown && !row.isEmpty();
    });
    ASSERT_TRUE(open) << (!shown ? "the list of " + button.toStdString() + " did not open"
                                 : "no row reads \"" + label.toStdString() + "\" in the list of " + button.toStdString());
    // A long list scrolls: the wheel over the rows, towards the one meant,
    // until it shows.
    const QPointF over = shown->rect.center();
    // The limit, four notches for each row, keeps a list that does not move from holding the
    // journey forever. If the row is still out of view after that, the click below reports it.
    for (int turn = 0; turn < 4 * rows; ++turn) {
        const std::optional<Item> target = item(row);
        if (!target || target->centreInView)
            break;
        clickAt(over, false);
        runXdotool({QStringLiteral("click"), target->rect.center().y() > over.y() ? QStringLiteral("5") : QStringLiteral("4")});
    }
    click(row);
}

// The title has to be the window's whole name. The dialog counts as done once a window of another
// name is active.
void Journey::chooseInFileDialog(const QString& title, const QString& path)
{
    // The dialogs are widgets, out of the item probe's sight: the window
    // manager names the active window.
    const auto dialogActive = [&] {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        xdotool.waitForFinished(patienceMs);
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed() == title;
    };
    ASSERT_TRUE(waitFor(dialogActive)) << "no dialog \"" << qPrintable(title) << "\" came up";
    screenshot(QStringLiteral("file-dialog"));
    // The name field has the keyboard; a whole path there names the file.
    type(path);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return !dialogActive(); })) << "the dialog did not take the path";
}

// Gives 0, which is not a valid X window, if the item or its window is not found. The position
// comes from one request and the list from the next, so it holds just while the list stays the
// same. The id is sent as a string, since a JSON number is not exact beyond 2^53.
qulonglong Journey::windowIdOf(const QString& itemName)
{
    const std::optional<Item> shown = item(itemName);
    const QList<QJsonObject> list = windows();
    if (!shown || shown->window < 0 || shown->window >= list.size())
        return 0;
    return list[shown->window].value("windowId").toString().toULongLong();
}

// Returns what xprop prints, unparsed: look in it for a name such as _NET_WM_STATE_FULLSCREEN. It
// is empty if xprop could not run.
QString Journey::windowManagerState(qulonglong windowId)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(windowId), QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished(patienceMs);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// Takes the whole X screen from the test's own process, so it also works when the program no
// longer answers. The running number keeps the pictures in the order of the steps: the third,
// "signed-in", becomes 03-signed-in.png.
void Journey::screenshot(const QString& step)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QString name = QStringLiteral("%1-%2.png").arg(++m_shot, 2, 10, QLatin1Char('0')).arg(step);
    screen->grabWindow(0).save(QDir(screenshotFolder()).filePath(name));
}
