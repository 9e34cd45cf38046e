/*
 * Runs the stages of a translation pipeline as child processes joined by pipes, and keeps them
 * alive between blocks so that their dictionaries are loaded once. translate and exchangeBlock
 * both go through sendBlock, which starts the chain when it is not whole, runs one exchange and
 * stops the chain after any failure. One block is in flight at a time, and a NUL in the output
 * marks its end. Both entry points hold a SigpipeGuard throughout, since a write to a dead stage
 * would otherwise raise the signal.
 */
#include "ApertiumPipeline.h"

#include "core/TextUtils.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Writing into a stage that has died raises SIGPIPE; on this thread it is held
// back for the duration of a call so the write fails with EPIPE instead.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
    }
    ~SigpipeGuard()
    {
        // A zero timeout makes sigtimedwait a mere check. A SIGPIPE still pending must be taken
        // before the old mask returns, or it would be delivered then.
        const timespec zero{0, 0};
        while (sigtimedwait(&m_set, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_set;
    sigset_t m_previous;
};

// Setting -1 makes a second call harmless; closing the old number again could hit a descriptor
// opened since.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The child environment: ours, with a UTF-8 character type the tools need.
std::vector<std::string> childEnvironment()
{
    // LC_ALL overrides LANG and the other LC_ variables, so replacing this one is enough.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) != 0)
            env.emplace_back(*e);
    }
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

} // namespace

// Launches nothing; the first block sent starts the processes.
ApertiumPipeline::ApertiumPipeline(std::vector<ApertiumFormat::Stage> stages, std::chrono::milliseconds blockTimeout)
    : m_stages(std::move(stages))
    , m_blockTimeout(blockTimeout)
{
}

ApertiumPipeline::~ApertiumPipeline()
{
    stop();
}

// May be called at any time, also when nothing runs. The whole group is killed, then each child is
// waited for so that no zombie stays.
void ApertiumPipeline::stop()
{
    closeFd(m_input);
    closeFd(m_output);
    if (m_pids.empty())
        return;
    ::kill(-m_pids.front(), SIGKILL);
    for (pid_t pid : m_pids) {
        // Repeats only when a signal interrupts the wait. For a child allAlive has already reaped,
        // waitpid fails with ECHILD and the loop ends.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pids.clear();
    // The baseline belongs to the processes just ended.
    m_warmResident.reset();
}

bool ApertiumPipeline::start(QString* error)
{
    stop();
    // n stages need n + 1 pipes: with three stages, stage 1 reads from pipe 1 and writes into pipe
    // 2, and pipe 3 brings the result back.
    const size_t n = m_stages.size();
    // pipes[i] feeds stage i; pipes[n] is the last stage's output.
    std::vector<int> readEnds(n + 1, -1), writeEnds(n + 1, -1);
    auto closeAll = [&] {
        for (size_t i = 0; i <= n; ++i) {
            closeFd(readEnds[i]);
            closeFd(writeEnds[i]);
        }
    };
    for (size_t i = 0; i <= n; ++i) {
        int fds[2];
        // O_CLOEXEC keeps these ends out of other programs the process may launch. The dup2 copies
        // made for a stage do not carry the flag, so its input and output survive the exec.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            *error = QStringLiteral("无法创建翻译进程的管道：") + QString::fromLocal8Bit(std::strerror(errno));
            closeAll();
            return false;
        }
        readEnds[i] = fds[0];
        writeEnds[i] = fds[1];
    }

    std::vector<std::string> env = childEnvironment();
    // These point into env's strings, so env must stay unchanged until the last spawn.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // A child inherits the signal mask, and the caller's guard has SIGPIPE blocked. The stages get
    // an empty mask and the default action, so one whose reader is gone ends as usual.
    sigset_t emptyMask, defaults;
    sigemptyset(&emptyMask);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);

    for (size_t i = 0; i < n; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, readEnds[i], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, writeEnds[i + 1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        // Group 0 makes the first stage the leader of a new group under its own pid; later stages
        // join it. The values set on attr take effect only through the flags given below.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // One process group per pipeline, so stop() reaches every stage.
        posix_spawnattr_setpgroup(&attr, m_pids.empty() ? 0 : m_pids.front());
        posix_spawnattr_setsigmask(&attr, &emptyMask);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> args;
        for (const QString& a : m_stages[i])
            args.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_t pid = -1;
        // posix_spawnp returns the error number itself instead of setting errno, hence
        // strerror(rc) below.
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            *error = QStringLiteral("无法启动翻译进程 %1：%2").arg(m_stages[i].first(), QString::fromLocal8Bit(std::strerror(rc)));
            closeAll();
            m_input = m_output = -1;
            // Kills and reaps the stages launched before the one that failed.
            stop();
            return false;
        }
        m_pids.push_back(pid);
    }

    // The two outer ends pass to the members, and -1 makes closeAll skip them. The others must be
    // closed here: while this process held a write end, the stage reading that pipe would never
    // see end of file.
    m_input = writeEnds[0];
    m_output = readEnds[n];
    writeEnds[0] = -1;
    readEnds[n] = -1;
    closeAll();
    ::fcntl(m_input, F_SETFL, ::fcntl(m_input, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    return true;
}

// waitpid with WNOHANG gives 0 for a child still running. An exited one is reaped here, but its
// pid stays in m_pids until stop.
bool ApertiumPipeline::allAlive()
{
    for (pid_t pid : m_pids) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return false; // exited (and reaped) or no longer ours
    }
    return true;
}

// Writes and reads in one poll loop. Sending the whole block first could lock up: a stage blocked
// on a full output pipe stops reading its input, and our write would then wait as well.
ApertiumPipeline::Exchange ApertiumPipeline::exchange(const QByteArray& input, QByteArray* output,
                                                     std::chrono::milliseconds timeout)
{
    // Whatever a previous block left behind does not belong to this one.
    char scratch[4096];
    // Ends once the pipe is empty, because start made this end non-blocking.
    while (::read(m_output, scratch, sizeof scratch) > 0) {
    }

    qsizetype written = 0;
    output->clear();
    // Stuck is a chain that neither moves a byte nor uses the processor for
    // the whole timeout (blocked), or that has spent far more processor time
    // than a cold start needs without a byte (spinning). A long block, or a
    // cold chain loading its dictionaries, on a busy machine only goes slowly.
    QElapsedTimer quiet;
    quiet.start();
    const qint64 startTicks = processorTicks();
    qint64 seenTicks = startTicks;
    // Converts the limit from milliseconds to clock ticks. With a 10,000 ms timeout and 100 ticks
    // per second, one timeout is 1,000 ticks, and the limit is kSpinningTimeouts times that.
    const qint64 spinningTicks = kSpinningTimeouts * timeout.count() * ::sysconf(_SC_CLK_TCK) / 1000;
    while (true) {
        qint64 left = timeout.count() - quiet.elapsed();
        if (left <= 0) {
            // Reached after a full timeout without a byte moved. Processor time gained since the
            // last such check buys another timeout, unless the total since the exchange began is
            // over the limit.
            const qint64 ticks = processorTicks();
            if (ticks <= seenTicks || ticks - startTicks > spinningTicks)
                return Exchange::timedOut;
            seenTicks = ticks;
            quiet.restart();
            left = timeout.count();
        }
        pollfd fds[2];
        int count = 0;
        fds[count++] = {m_output, POLLIN, 0};
        // The input end is polled only while bytes remain; otherwise an idle, writable pipe would
        // wake poll at once each time. So fds[1] is valid only when count is 2.
        if (written < input.size())
            fds[count++] = {m_input, POLLOUT, 0};
        const int ready = ::poll(fds, count, int(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Exchange::died;
        }
        if (count == 2 && (fds[1].revents & (POLLERR | POLLHUP)))
            return Exchange::died;
        if (count == 2 && (fds[1].revents & POLLOUT)) {
            // A non-blocking write may take just part of the rest; written keeps the position for
            // the next round.
            const ssize_t w = ::write(m_input, input.constData() + written, size_t(input.size() - written));
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return Exchange::died;
            if (w > 0) {
                written += w;
                quiet.restart();
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t r = ::read(m_output, scratch, sizeof scratch);
            // End of file before the NUL: the last stage has closed its output with the block
            // unfinished.
            if (r == 0)
                return Exchange::died;
            if (r < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return Exchange::died;
            }
            quiet.restart();
            // What follows the NUL in this read is dropped.
            const char* nul = static_cast<const char*>(std::memchr(scratch, '\0', size_t(r)));
            if (nul) {
                output->append(scratch, nul - scratch);
                return Exchange::ok;
            }
            output->append(scratch, r);
        }
    }
}

// No value means the chain could not start, and error is set. For the other outcomes the caller
// words the error.
std::optional<ApertiumPipeline::Exchange> ApertiumPipeline::sendBlock(const QByteArray& block, QByteArray* output,
                                                                      std::chrono::milliseconds timeout, QString* error)
{
    if (!isRunning() || !allAlive()) {
        if (!start(error))
            return std::nullopt;
    }
    const Exchange result = exchange(block, output, timeout);
    // After a timeout or a death the chain may still hold part of this block, which must not reach
    // the next one.
    if (result != Exchange::ok)
        stop();
    return result;
}

qint64 ApertiumPipeline::processorTicks() const
{
    qint64 ticks = 0;
    for (pid_t pid : m_pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // Past the command name: the state is field 3, user and system time 14 and 15.
        const QByteArray line = stat.readAll();
        // The command name may itself contain spaces or parentheses, so the split starts after the
        // last ')'. Index 0 is then field 3, which puts fields 14 and 15 at 11 and 12.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return ticks;
}

qint64 ApertiumPipeline::residentBytes() const
{
    // Resident pages are the second field of /proc/<pid>/statm.
    const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 resident = 0;
    for (pid_t pid : m_pids) {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        if (!statm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1)
            resident += fields.at(1).toLongLong() * pageSize;
    }
    return resident;
}

// Zero until a first translation has succeeded since the last start. Negative when the stages now
// hold less memory than then.
qint64 ApertiumPipeline::residentGrowth() const
{
    if (m_pids.empty() || !m_warmResident)
        return 0;
    return residentBytes() - *m_warmResident;
}

std::optional<QString> ApertiumPipeline::translate(const QString& text, QString* error)
{
    SigpipeGuard guard;
    const QByteArray block = ApertiumFormat::encodeBlock(text);
    // A pipeline that died is started afresh, and a block that met a dying
    // pipeline is sent once more to the new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray output;
        const std::optional<Exchange> result = sendBlock(block, &output, m_blockTimeout, error);
        if (!result)
            return std::nullopt;
        switch (*result) {
        case Exchange::ok: {
            QString translated = ApertiumFormat::decodeBlock(output);
            // A stage that dies makes the ones after it flush an empty block
            // as they exit; that is no translation.
            const bool suspicious = translated.isEmpty() && !TextUtils::isBlank(text);
            // An empty result for text that is not blank is distrusted once. If the second attempt
            // is empty too and the stages are alive, it is accepted as the answer.
            if (!allAlive() || (suspicious && attempt == 0)) {
                stop();
                continue;
            }
            // Measured after the first good translation, so that memory taken by loading is part
            // of the baseline and not counted as growth.
            if (!m_warmResident)
                m_warmResident = residentBytes();
            return translated;
        }
        // Not tried again, as that could cost another full wait. sendBlock has already stopped the
        // chain, so the next call starts a new one.
        case Exchange::timedOut:
            *error = QStringLiteral("本地翻译超时");
            return std::nullopt;
        case Exchange::died:
            break;
        }
    }
    *error = QStringLiteral("本地翻译进程意外退出");
    return std::nullopt;
}

// Sends the bytes as they are and returns them undecoded: the caller supplies a complete block
// with its closing NUL. Unlike translate, it makes a single attempt and leaves the memory baseline
// alone.
std::optional<QByteArray> ApertiumPipeline::exchangeBlock(const QByteArray& block, std::chrono::milliseconds timeout,
                                                          QString* error)
{
    SigpipeGuard guard;
    QByteArray output;
    const std::optional<Exchange> result = sendBlock(block, &output, timeout, error);
    if (!result)
        return std::nullopt;
    switch (*result) {
    case Exchange::ok:
        return output;
    case Exchange::timedOut:
        *error = QStringLiteral("timed out");
        return std::nullopt;
    case Exchange::died:
        break;
    }
    *error = QStringLiteral("pipeline exited");
    return std::nullopt;
}
