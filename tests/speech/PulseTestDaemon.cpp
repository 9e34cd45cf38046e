/*
 * Runs a private PulseAudio server for the speech tests, with its home, runtime and state folders
 * inside one temporary folder. start() writes the server's script, launches it and points the test
 * process's PULSE_SERVER at its socket; the destructor stops it and restores the variable. The
 * methods for the microphone, the playback and the record streams run pactl in the same
 * environment and judge by its exit code or its printed text.
 */
#include "PulseTestDaemon.h"
#include "TestPatience.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

PulseTestDaemon::PulseTestDaemon()
{
    // Kept apart from the value, because qgetenv() returns an empty array both for an unset
    // variable and for an empty one.
    m_hadPreviousServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_previousServer = qgetenv("PULSE_SERVER");
}

PulseTestDaemon::~PulseTestDaemon()
{
    stop();
    if (m_hadPreviousServer)
        qputenv("PULSE_SERVER", m_previousServer);
    else
        qunsetenv("PULSE_SERVER");
}

QString PulseTestDaemon::serverAddress() const
{
    // The same socket path is written into the script in start(); the two have to stay equal.
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
}

QProcessEnvironment PulseTestDaemon::environment() const
{
    // Starts from the system environment so that programs are still found through PATH, then moves
    // every folder PulseAudio would use into the temporary one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_dir.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    // Keeps the server away from the desktop session's bus.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// Returns true only once the server has answered a pactl call. On failure m_error says why.
bool PulseTestDaemon::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    for (const char* sub : {"home/.config/pulse", "runtime", "state"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    // PulseAudio expects its runtime folder to be closed to other users.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner);
    const QString script = m_dir.filePath(QStringLiteral("test.pa"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the daemon configuration");
        return false;
    }
    // The order matters: the microphone remaps the monitor of the second sink, so that sink has to
    // be loaded first, and the defaults can only name what already exists.
    file.write(QStringLiteral(
                   "load-module module-null-sink sink_name=%1 rate=48000 channels=2\n"
                   "load-module module-null-sink sink_name=%2 rate=48000 channels=1\n"
                   "load-module %4\n"
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=%3\n"
                   "set-default-sink %1\n"
                   "set-default-source quillorbit_mic\n")
                   .arg(QLatin1String(outputSink), QLatin1String(microphoneFeedSink),
                        m_dir.filePath(QStringLiteral("native")), microphoneModule().join(u' '))
                   .toUtf8());
    file.close();

    m_daemon.setProcessEnvironment(environment());
    // A test process that crashes takes its daemon with it.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.setStandardOutputFile(m_dir.filePath(QStringLiteral("daemon.log")));
    // Not daemonizing keeps the server as this object's child, so state() and terminate() reach
    // it. -n skips the default script, which leaves only the modules from test.pa, and the idle
    // time of -1 keeps it alive while no client is connected.
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"), QStringLiteral("-n"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                    QStringLiteral("-F"), script});
    if (!m_daemon.waitForStarted(kTestPatienceMs)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return false;
    }
    qputenv("PULSE_SERVER", serverAddress().toUtf8());
    bool answers = false;
    // Also stops waiting when the server has died, so a bad start does not use up the whole
    // patience. That ends the wait with true as well, which is why `answers` is checked too.
    const bool settled = QTest::qWaitFor(
        [&] {
            answers = m_daemon.state() == QProcess::Running && runPactl({QStringLiteral("info")});
            return answers || m_daemon.state() != QProcess::Running;
        },
        kTestPatienceMs);
    if (settled && answers)
        return true;
    QFile log(m_dir.filePath(QStringLiteral("daemon.log")));
    log.open(QIODevice::ReadOnly);
    // Only the last 2000 bytes, where the reason for an exit is most likely to stand.
    m_error = QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(log.readAll().right(2000));
    stop();
    return false;
}

// Does nothing when the server is not running, so start() may call it on failure and the
// destructor again later.
void PulseTestDaemon::stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // Gives the server five seconds to end by itself before it is killed.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(kTestPatienceMs);
    }
}

// Shared by the script and plugMicrophone(), so a replugged microphone has the same name and
// master as the first.
QStringList PulseTestDaemon::microphoneModule()
{
    return {QStringLiteral("module-remap-source"), QStringLiteral("source_name=quillorbit_mic"),
            QStringLiteral("master=%1.monitor").arg(QLatin1String(microphoneFeedSink)), QStringLiteral("channels=1")};
}

bool PulseTestDaemon::unplugMicrophone()
{
    // Unloading by name takes out each module of that name; the script loads one.
    return runPactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")});
}

bool PulseTestDaemon::plugMicrophone()
{
    return runPactl(QStringList{QStringLiteral("load-module")} + microphoneModule())
        && runPactl({QStringLiteral("set-default-source"), QStringLiteral("quillorbit_mic")});
}

bool PulseTestDaemon::stallMicrophone(bool stalled)
{
    // A suspended source stays in the server's list but delivers no audio, unlike an unplugged
    // one.
    return runPactl({QStringLiteral("suspend-source"), QStringLiteral("quillorbit_mic"),
                     stalled ? QStringLiteral("1") : QStringLiteral("0")});
}

// Blocks until pactl ends or the patience runs out. On a timeout `output` is left as it was; after
// a normal or failed exit it holds whatever was printed.
bool PulseTestDaemon::runPactl(const QStringList& args, QByteArray* output)
{
    QProcess pactl;
    pactl.setProcessEnvironment(environment());
    pactl.start(QStringLiteral("pactl"), args);
    if (!pactl.waitForFinished(kTestPatienceMs)) {
        pactl.kill();
        pactl.waitForFinished(kTestPatienceMs);
        return false;
    }
    if (output)
        *output = pactl.readAllStandardOutput();
    return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

// No value means that pactl failed; an empty list means that it answered and none of the streams
// is ours.
std::optional<QList<QByteArray>> PulseTestDaemon::recordStreamSourceIndices()
{
    QByteArray outputs;
    if (!runPactl({QStringLiteral("list"), QStringLiteral("source-outputs")}, &outputs))
        return std::nullopt;
    // One block per source output. The remapped microphone owns one of its
    // own; ours are those our capture names.
    QList<QByteArray> indices;
    // split() takes a single character, so each block's heading is first turned into one. The
    // first heading has no line break before it and stays in its block, which does no harm as it
    // is not read.
    for (const QByteArray& block : outputs.replace("\nSource Output #", "\n\x01").split('\x01')) {
        if (!block.contains("media.name = \"Quillorbit capture\""))
            continue;
        // Added before the source is known, so a stream still counts when its block names none.
        indices.push_back({});
        for (const QByteArray& line : block.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            // "Source: " is eight characters long, so "Source: 4" leaves "4".
            if (trimmed.startsWith("Source: "))
                indices.back() = trimmed.mid(8);
        }
    }
    return indices;
}

std::optional<QByteArray> PulseTestDaemon::recordStreamSourceIndex()
{
    const std::optional<QList<QByteArray>> indices = recordStreamSourceIndices();
    if (!indices || indices->isEmpty())
        return std::nullopt;
    // The stream that pactl lists last, when there are several.
    return indices->back();
}

bool PulseTestDaemon::hasRecordStream()
{
    return recordStreamSourceIndex().has_value();
}

int PulseTestDaemon::recordStreamCount()
{
    const std::optional<QList<QByteArray>> indices = recordStreamSourceIndices();
    // -1 keeps a failed query apart from a true count of 0.
    return indices ? int(indices->size()) : -1;
}

QString PulseTestDaemon::recordStreamSource()
{
    // The stream's block gives only the index of its source, so the name is looked up in the short
    // list of sources.
    const std::optional<QByteArray> index = recordStreamSourceIndex();
    QByteArray sources;
    if (!index || index->isEmpty()
        || !runPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources))
        return {};
    // "short" lines: index, name, driver, format, state.
    for (const QByteArray& line : sources.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The size check skips the empty piece after the last line break.
        if (fields.size() > 1 && fields[0] == *index)
            return QString::fromUtf8(fields[1]);
    }
    return {};
}

bool PulseTestDaemon::play(const QString& wavPath, const QString& sink)
{
    // The server plays the sample from its own cache: a client that the
    // machine's load starves cannot leave gaps in the middle of a sentence
    // (paplay at a short latency did, under load).
    const QString name = QStringLiteral("quillorbit_sentence_%1").arg(++m_samples);
    // Remembered before the upload, so isPlaying() asks about this sample and not about an earlier
    // one.
    m_playing = name.toUtf8();
    return runPactl({QStringLiteral("upload-sample"), wavPath, name})
        && runPactl({QStringLiteral("play-sample"), name, sink});
}

bool PulseTestDaemon::isPlaying()
{
    // The closing quote is part of the search, so sentence 1 is not found in the name of sentence
    // 10. Before the first play() the name is empty and pactl is not run.
    QByteArray out;
    // The playing sample is a sink input named after it.
    return !m_playing.isEmpty() && runPactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &out)
        && out.contains("\"" + m_playing + "\"");
}
