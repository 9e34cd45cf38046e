#include "ApertiumTranslationEngine.h"

#include "ApertiumPipeline.h"
#include "packages/PackInstaller.h"
#include "core/Scheduler.h"
#include "diagnostics/DebugLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <limits>
#include <thread>
#include <utility>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kCategory = QStringLiteral("translation-engine");

struct FileDescriptor {
    int fd = -1;
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A program run at the lowest processor priority so it never slows the
// app's own start, whose end may be waited for more than once: a wait that
// runs out leaves it running. Killed, with anything it started, when a
// wait's `stop` fires or when it is dropped unended, and reaped without
// waiting for it; one still running when the thread that started it ends
// (or this process dies) is killed with it.
class LowPriorityRun {
public:
    LowPriorityRun(const QString& program, const QStringList& arguments) { start(program, arguments); }
    LowPriorityRun(const LowPriorityRun&) = delete;
    LowPriorityRun& operator=(const LowPriorityRun&) = delete;
    ~LowPriorityRun() { kill(); }

    // The lines it printed once it has ended: empty when there is no such
    // program or it failed; none while it runs past `deadline`, when `stop`
    // fires first, or when it could not start.
    std::optional<QStringList> wait(std::chrono::steady_clock::time_point deadline, const CancelToken& stop)
    {
        if (m_pid < 0) {
            m_over = true;
            return m_answer;
        }
        auto wake = std::make_shared<FileDescriptor>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wake->fd < 0)
            return std::nullopt; // still running: waited for next time
        CancelToken::Subscription stopping = stop.onCancel([wake] {
            const quint64 one = 1;
            (void)!::write(wake->fd, &one, sizeof one);
        });
        bool execFailed = false;
        while (!m_status) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || stop.isCancelled())
                break;
            pollfd watched[] = {{m_outputClosed ? -1 : m_output.fd, POLLIN, 0},
                                {m_exited.fd, POLLIN, 0},
                                {wake->fd, POLLIN, 0},
                                {m_started.fd, POLLIN, 0}};
            // Without a process descriptor (an old kernel) its end is looked for now and then.
            const int step =
                m_exited.fd < 0 ? 20 : int(std::min<qint64>(left.count(), std::numeric_limits<int>::max()));
            if (::poll(watched, 4, step) < 0 && errno != EINTR)
                break;
            if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[16384];
                const ssize_t n = ::read(m_output.fd, buffer, sizeof buffer);
                if (n > 0)
                    m_printed.append(buffer, qsizetype(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    m_outputClosed = true;
            }
            if (watched[3].revents & (POLLIN | POLLHUP | POLLERR)) {
                int error = 0;
                execFailed = ::read(m_started.fd, &error, sizeof error) == qsizetype(sizeof error);
                m_started = FileDescriptor();
                if (execFailed)
                    break; // it never ran: ask again later
            }
            if (m_exited.fd < 0 || (watched[1].revents & POLLIN)) {
                int code = 0;
                if (::waitpid(m_pid, &code, WNOHANG) == m_pid)
                    m_status = code;
            }
        }
        if (!m_status && !execFailed && !stop.isCancelled())
            return std::nullopt; // out of time: it runs on for the next wait
        m_over = true;
        kill();
        if (!m_status)
            return std::nullopt;
        // All it printed is in the pipe now.
        ::fcntl(m_output.fd, F_SETFL, O_NONBLOCK);
        for (char buffer[16384];;) {
            const ssize_t n = ::read(m_output.fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_printed.append(buffer, qsizetype(n));
        }
        if (!WIFEXITED(*m_status))
            return QStringList();
        return QString::fromUtf8(m_printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // It has answered, or never will: another wait needs another run.
    bool over() const { return m_over; }

private:
    void start(const QString& program, const QStringList& arguments)
    {
        const QString path = program.contains(QLatin1Char('/'))
                                 ? (QFileInfo(program).isExecutable() ? program : QString())
                                 : QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            m_answer = QStringList();
            return;
        }
        std::vector<QByteArray> args{QFile::encodeName(path)};
        for (const QString& argument : arguments)
            args.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        // `m_output` takes what it prints; `m_started` closes at its exec, or
        // brings the exec's error.
        FileDescriptor input, failed;
        const FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
        int printing[2], starting[2];
        if (::pipe2(printing, O_CLOEXEC) != 0)
            return; // not asked: ask again later
        m_output.fd = printing[0];
        input.fd = printing[1];
        if (::pipe2(starting, O_CLOEXEC) != 0 || nothing.fd < 0)
            return;
        m_started.fd = starting[0];
        failed.fd = starting[1];
        sigset_t noSignals;
        sigemptyset(&noSignals);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::setpgid(0, 0);
            (void)::nice(19);
            ::signal(SIGPIPE, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
            ::dup2(nothing.fd, STDIN_FILENO);
            ::dup2(input.fd, STDOUT_FILENO);
            ::dup2(nothing.fd, STDERR_FILENO);
            ::dup2(failed.fd, 3);
            ::close_range(4, ~0U, 0);
            ::fcntl(3, F_SETFD, FD_CLOEXEC);
            ::execv(argv[0], argv.data());
            const int error = errno;
            (void)!::write(3, &error, sizeof error);
            ::_exit(127);
        }
        if (pid < 0)
            return;
        ::setpgid(pid, pid); // either side may come first
        m_pid = pid;
        m_exited.fd = int(::syscall(SYS_pidfd_open, pid, 0));
    }

    // Ended or given up on: nothing it started stays behind. Its group
    // outlives it only while something else of it runs, so the id is still
    // its own.
    void kill()
    {
        if (m_pid < 0)
            return;
        const pid_t pid = std::exchange(m_pid, -1);
        ::kill(-pid, SIGKILL);
        if (m_status)
            return;
        ::kill(pid, SIGKILL);
        if (::waitpid(pid, nullptr, WNOHANG) != pid) {
            // A killed nice-19 child can take seconds to die on a busy machine.
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }

    pid_t m_pid = -1;
    FileDescriptor m_output, m_started, m_exited;
    QByteArray m_printed;
    bool m_outputClosed = false;
    std::optional<int> m_status;
    std::optional<QStringList> m_answer; // when it never ran
    bool m_over = false;
};

void deliver(QObject* receiver, TranslationEngine::Completion completion, TranslationOutcome outcome)
{
    QMetaObject::invokeMethod(
        receiver, [completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); },
        Qt::QueuedConnection);
}

} // namespace

// One direction on one channel: its pipelines (two for a pivot) and the
// worker thread that alone touches them.
struct ApertiumTranslationEngine::Lane {
    QStringList modePaths;
    QString name; // for the log: "eng-spa" or "fra-cat+cat-eng"
    QThreadPool worker;
    std::vector<std::unique_ptr<ApertiumPipeline>> pipelines; // worker only; one per mode path
    // Main thread.
    int busy = 0;
    bool warm = false;
    // Set on the worker when the processes have grown past the limit.
    std::atomic_bool grown{false};
    int translationsSinceGrowthCheck = 0; // worker only
    quint64 lastUse = 0;                 // for the least recently used
    std::chrono::milliseconds idleSince{0}; // monotonic

    Lane() = default;
    ~Lane() { worker.waitForDone(); }

    // Worker thread.
    TranslationOutcome run(const QString& text, std::chrono::milliseconds blockTimeout, const Config& config)
    {
        TranslationOutcome outcome = translate(text, blockTimeout);
        if (outcome.isSuccess() && ++translationsSinceGrowthCheck >= config.growthCheckInterval) {
            translationsSinceGrowthCheck = 0;
            for (const auto& pipeline : pipelines) {
                if (pipeline && pipeline->residentGrowth() >= config.restartAfterGrowthBytes)
                    grown = true;
            }
        }
        return outcome;
    }

    TranslationOutcome translate(const QString& text, std::chrono::milliseconds blockTimeout)
    {
        QString current = text;
        for (int i = 0; i < modePaths.size(); ++i) {
            QString error;
            ApertiumPipeline* pipeline = pipelineAt(i, blockTimeout, &error);
            std::optional<QString> out = pipeline ? pipeline->translate(current, &error) : std::nullopt;
            if (!out) {
                debugLog(kCategory, QStringLiteral("failed mode=") + QFileInfo(modePaths[i]).completeBaseName()
                                        + QStringLiteral(" error=") + error);
                return TranslationOutcome::failure(TranslationErrorKind::other, error);
            }
            current = *out;
        }
        return TranslationOutcome::success(current);
    }

    ApertiumPipeline* pipelineAt(int i, std::chrono::milliseconds blockTimeout, QString* error)
    {
        if (pipelines.size() != size_t(modePaths.size()))
            pipelines.resize(size_t(modePaths.size()));
        if (pipelines[size_t(i)])
            return pipelines[size_t(i)].get();
        const QString& modePath = modePaths[i];
        QFile file(modePath);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取翻译方向文件 ") + QFileInfo(modePath).fileName();
            return nullptr;
        }
        auto stages = ApertiumFormat::parseMode(QString::fromUtf8(file.readAll()));
        if (!stages) {
            *error = QStringLiteral("无法识别翻译方向文件 ") + QFileInfo(modePath).fileName();
            return nullptr;
        }
        debugLog(kCategory, QStringLiteral("pipeline mode=") + QFileInfo(modePath).completeBaseName()
                                + QStringLiteral(" stages=") + QString::number(stages->size()));
        pipelines[size_t(i)] = std::make_unique<ApertiumPipeline>(std::move(*stages), blockTimeout);
        return pipelines[size_t(i)].get();
    }

    void stopPipelines()
    {
        for (auto& pipeline : pipelines) {
            if (pipeline)
                pipeline->stop();
        }
    }

    // Fresh processes, warm again before the next sentence comes.
    void restartPipelines(std::chrono::milliseconds blockTimeout)
    {
        stopPipelines();
        translationsSinceGrowthCheck = 0;
        (void)translate(QStringLiteral("a"), blockTimeout);
    }
};

ApertiumTranslationEngine::ApertiumTranslationEngine(Config config)
    : m_config(std::move(config))
    , m_context(std::make_unique<QObject>())
{
    if (!m_config.listPackages)
        m_config.listPackages = aptLister();
    m_listTimeLimit = m_config.listTimeLimit;
    m_lister.setMaxThreadCount(1);
    // An apt that outlives a try runs on for the next, and the kernel kills
    // it when the thread that started it ends: that thread stays while the
    // engine does.
    m_lister.setExpiryTimeout(-1);
    // apt takes from half a second up to its own time-out: never on the
    // caller's thread. Until it answers, pairs that would need a download
    // read as unsupported, and knowsInstallablePairs() says so.
    listPackages();
}

ApertiumTranslationEngine::~ApertiumTranslationEngine()
{
    m_closing.cancel();
    m_lister.waitForDone();
    m_config.listPackages = nullptr; // kills an apt kept running between tries
    m_lanes.clear(); // each lane waits for its worker, then stops its processes
}

std::optional<QStringList> ApertiumTranslationEngine::aptPackageNames(std::chrono::milliseconds timeout,
                                                                     const CancelToken& stop, const QString& program)
{
    // apt-cache reads every package list (about 2 s of processor time), at
    // the first launch while the app starts.
    return lowPriorityOutput(program, {QStringLiteral("pkgnames"), QStringLiteral("apertium-")}, timeout, stop);
}

ApertiumTranslationEngine::Lister ApertiumTranslationEngine::aptLister(const QString& program)
{
    // Shared by the lister's copies; killed with the last of them.
    auto kept = std::make_shared<std::unique_ptr<LowPriorityRun>>();
    return [kept, program](std::chrono::milliseconds timeLimit, const CancelToken& closing) {
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        if (!*kept)
            *kept = std::make_unique<LowPriorityRun>(
                program, QStringList{QStringLiteral("pkgnames"), QStringLiteral("apertium-")});
        std::optional<QStringList> names = (*kept)->wait(deadline, closing);
        if ((*kept)->over())
            kept->reset();
        return names;
    };
}

std::optional<QStringList> ApertiumTranslationEngine::lowPriorityOutput(const QString& program,
                                                                        const QStringList& arguments,
                                                                        std::chrono::milliseconds timeout,
                                                                        const CancelToken& stop)
{
    // The limit covers its start: on a busy machine a nice-19 child may take
    // its whole time even to start.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    LowPriorityRun run(program, arguments);
    return run.wait(deadline, stop);
}

void ApertiumTranslationEngine::listPackages()
{
    m_lister.start([this] {
        if (m_closing.isCancelled())
            return;
        if (std::optional<QStringList> packages = m_config.listPackages(m_listTimeLimit, m_closing)) {
            packagesListed(std::move(*packages));
        } else if (!m_closing.isCancelled()) {
            m_listTimeLimit = std::min(2 * m_listTimeLimit, 8 * m_config.listTimeLimit);
            packagesUnanswered();
        }
    });
}

void ApertiumTranslationEngine::packagesUnanswered()
{
    {
        QMutexLocker lock(&m_indexMutex);
        m_listingUnanswered = true;
        m_packagesKnown.wakeAll();
    }
    debugLog(kCategory, QStringLiteral("apt did not answer in time; asking again"));
    if (!m_config.scheduler) {
        listPackages();
        return;
    }
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] { m_config.scheduler->after(m_config.listRetryDelay, m_context.get(), [this] { listPackages(); }); },
        Qt::QueuedConnection);
}

void ApertiumTranslationEngine::packagesListed(QStringList packages)
{
    {
        QMutexLocker lock(&m_indexMutex);
        m_packages = std::move(packages);
        m_index.reset();
        m_packagesKnown.wakeAll();
    }
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            const auto listeners = m_statusListeners;
            for (const auto& [receiver, handler] : listeners) {
                if (receiver)
                    handler();
            }
        },
        Qt::QueuedConnection);
}

void ApertiumTranslationEngine::onStatusesChanged(QObject* receiver, std::function<void()> handler)
{
    std::erase_if(m_statusListeners, [](const auto& listener) { return !listener.first; });
    m_statusListeners.emplace_back(receiver, std::move(handler));
}

void ApertiumTranslationEngine::forgetIndex()
{
    QMutexLocker lock(&m_indexMutex);
    m_index.reset();
}

std::shared_ptr<const ApertiumPairIndex> ApertiumTranslationEngine::index() const
{
    QMutexLocker lock(&m_indexMutex);
    // Installing a pair adds mode files, which moves the folders' times.
    qint64 stamp = 0;
    for (const QString& directory : m_config.modeDirectories) {
        const QFileInfo info(directory);
        stamp ^= info.exists() ? info.lastModified().toMSecsSinceEpoch() + info.size() : 1;
    }
    if (!m_index || stamp != m_modesStamp) {
        m_index = std::make_shared<const ApertiumPairIndex>(ApertiumPairIndex::scan(
            m_config.modeDirectories, m_packages.value_or(QStringList()), m_config.dpkgInfoDirectory));
        m_modesStamp = stamp;
    }
    return m_index;
}

QStringList ApertiumTranslationEngine::supportedLanguages() const
{
    {
        QMutexLocker lock(&m_indexMutex);
        while (!m_packages && !m_listingUnanswered)
            m_packagesKnown.wait(&m_indexMutex);
    }
    return index()->languages();
}

TranslationPairStatus ApertiumTranslationEngine::status(const QString& source, const QString& target) const
{
    if (source == target)
        return TranslationPairStatus::unsupported;
    return index()->status(source, target);
}

bool ApertiumTranslationEngine::knowsInstallablePairs() const
{
    QMutexLocker lock(&m_indexMutex);
    return m_packages.has_value();
}

QStringList ApertiumTranslationEngine::packagesFor(const QString& source, const QString& target) const
{
    return index()->packagesFor(source, target);
}

std::optional<TranslationOutcome> ApertiumTranslationEngine::routeFailure(const ApertiumPairIndex& snapshot,
                                                                          const QString& source,
                                                                          const QString& target) const
{
    if (!snapshot.knowsLanguage(source))
        return TranslationOutcome::failure(TranslationErrorKind::unsupportedSourceLanguage,
                                           QStringLiteral("不支持源语言 ") + source);
    if (!snapshot.knowsLanguage(target))
        return TranslationOutcome::failure(TranslationErrorKind::unsupportedTargetLanguage,
                                           QStringLiteral("不支持目标语言 ") + target);
    if (snapshot.status(source, target) == TranslationPairStatus::needsDownload)
        return TranslationOutcome::failure(TranslationErrorKind::notInstalled, QStringLiteral("语言包尚未安装"));
    return TranslationOutcome::failure(TranslationErrorKind::unsupportedLanguagePairing,
                                       QStringLiteral("不支持该语言方向"));
}

ApertiumTranslationEngine::Lane& ApertiumTranslationEngine::laneFor(TranslationChannel channel,
                                                                    const ApertiumPairIndex::Route& route)
{
    const QString key = (channel == TranslationChannel::answer ? QStringLiteral("answer|") : QStringLiteral("transcript|"))
        + route.modePaths.join(QLatin1Char('|'));
    auto found = m_lanes.find(key);
    if (found != m_lanes.end())
        return *found->second;
    auto lane = std::make_unique<Lane>();
    lane->modePaths = route.modePaths;
    QStringList names;
    for (const QString& path : route.modePaths)
        names.append(QFileInfo(path).completeBaseName());
    lane->name = names.join(QLatin1Char('+'));
    lane->worker.setMaxThreadCount(1); // its thread goes when idle; the processes do not depend on it
    return *m_lanes.emplace(key, std::move(lane)).first->second;
}

void ApertiumTranslationEngine::stopLane(Lane& lane)
{
    lane.warm = false;
    debugLog(kCategory, QStringLiteral("pipeline stopped mode=") + lane.name);
    Lane* target = &lane;
    lane.worker.start([target] { target->stopPipelines(); });
}

void ApertiumTranslationEngine::restartGrownLane(Lane& lane)
{
    debugLog(kCategory, QStringLiteral("pipeline restarted after growing mode=") + lane.name);
    Lane* target = &lane;
    const auto blockTimeout = m_config.blockTimeout;
    lane.worker.start([target, blockTimeout] { target->restartPipelines(blockTimeout); });
}

void ApertiumTranslationEngine::limitWarmLanes(const Lane* keep)
{
    for (;;) {
        size_t warm = 0;
        Lane* oldest = nullptr;
        for (auto& [key, lane] : m_lanes) {
            if (!lane->warm)
                continue;
            ++warm;
            if (lane.get() != keep && lane->busy == 0 && (!oldest || lane->lastUse < oldest->lastUse))
                oldest = lane.get();
        }
        if (warm <= m_config.maxWarmLanes || !oldest)
            return;
        stopLane(*oldest);
    }
}

void ApertiumTranslationEngine::sweepIdleLanes()
{
    if (!m_config.scheduler)
        return;
    if (m_sweepArmed)
        *m_sweepArmed = false;
    const auto now = m_config.scheduler->monotonicNow();
    std::optional<std::chrono::milliseconds> next;
    for (auto& [key, lane] : m_lanes) {
        if (!lane->warm || lane->busy > 0)
            continue;
        const auto idle = now - lane->idleSince;
        if (idle >= m_config.idleTimeout)
            stopLane(*lane);
        else if (!next || m_config.idleTimeout - idle < *next)
            next = m_config.idleTimeout - idle;
    }
    if (!next)
        return;
    auto armed = std::make_shared<bool>(true);
    m_sweepArmed = armed;
    m_config.scheduler->after(*next, m_context.get(), [this, armed] {
        if (*armed)
            sweepIdleLanes();
    });
}

void ApertiumTranslationEngine::translate(const QString& source, const QString& target, const QString& text,
                                          QObject* receiver, Completion completion, TranslationChannel channel)
{
    QPointer<QObject> guard(receiver);
    const auto snapshot = index();
    const auto route = snapshot->route(source, target);
    if (!route) {
        deliver(receiver, std::move(completion), *routeFailure(*snapshot, source, target));
        return;
    }
    if (!route->via.isEmpty()) {
        const QString key = source + QLatin1Char('>') + target + QLatin1Char('>') + route->via;
        if (!m_loggedPivots.contains(key)) {
            m_loggedPivots.insert(key);
            debugLog(kCategory, QStringLiteral("pivot source=") + source + QStringLiteral(" target=") + target
                                    + QStringLiteral(" via=") + route->via);
        }
    }
    Lane& lane = laneFor(channel, *route);
    ++lane.busy;
    lane.warm = true;
    lane.lastUse = ++m_useSerial;
    limitWarmLanes(&lane);

    Lane* running = &lane;
    QObject* context = m_context.get();
    const auto blockTimeout = m_config.blockTimeout;
    lane.worker.start([this, running, context, text, guard, blockTimeout, completion = std::move(completion)]() mutable {
        TranslationOutcome outcome = running->run(text, blockTimeout, m_config);
        // The engine's own context outlives the lanes' jobs; whether the
        // receiver still exists is asked on its thread, not on this one.
        QMetaObject::invokeMethod(
            context,
            [this, running, guard, completion = std::move(completion), outcome = std::move(outcome)]() mutable {
                --running->busy;
                if (m_config.scheduler)
                    running->idleSince = m_config.scheduler->monotonicNow();
                if (running->busy == 0) {
                    // Nothing waits for it now: the quiet moment to renew a grown chain.
                    if (running->warm && running->grown.exchange(false))
                        restartGrownLane(*running);
                    sweepIdleLanes();
                }
                if (!guard)
                    return;
                if (guard->thread() == QThread::currentThread())
                    completion(outcome);
                else
                    deliver(guard.data(), std::move(completion), std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

void ApertiumTranslationEngine::warmUp(const QString& source, const QString& target, TranslationChannel channel)
{
    const auto route = index()->route(source, target);
    if (!route)
        return; // the first translation says why
    if (laneFor(channel, *route).warm)
        return;
    debugLog(kCategory, QStringLiteral("warming source=") + source + QStringLiteral(" target=") + target);
    // A cold chain spends seconds of processor time before its first byte:
    // spent now, not while the decoder has speech to keep up with.
    translate(source, target, QStringLiteral("a"), m_context.get(), [](const TranslationOutcome&) {}, channel);
}

void ApertiumTranslationEngine::prepare(const QString& source, const QString& target, QObject* receiver,
                                        Completion completion)
{
    const auto current = status(source, target);
    if (current == TranslationPairStatus::installed) {
        deliver(receiver, std::move(completion), TranslationOutcome::success({}));
        return;
    }
    const QStringList packages = index()->packagesFor(source, target);
    if (current == TranslationPairStatus::unsupported || packages.isEmpty()) {
        deliver(receiver, std::move(completion),
                TranslationOutcome::failure(TranslationErrorKind::unsupportedLanguagePairing,
                                            QStringLiteral("不支持该语言方向")));
        return;
    }
    if (!m_config.installer) {
        deliver(receiver, std::move(completion),
                TranslationOutcome::failure(TranslationErrorKind::other,
                                            QStringLiteral("无法安装语言包：没有可用的软件包服务")));
        return;
    }
    debugLog(kCategory, QStringLiteral("prepare source=") + source + QStringLiteral(" target=") + target
                            + QStringLiteral(" packages=") + packages.join(QLatin1Char(',')));
    PackInstallJob* job = m_config.installer->install(packages, m_context.get());
    QPointer<QObject> guard(receiver);
    auto shared = std::make_shared<Completion>(std::move(completion));
    QObject::connect(job, &PackInstallJob::succeeded, m_context.get(), [this, job, guard, shared, source, target] {
        job->deleteLater();
        // The folder's time may not have moved if the install was quick.
        forgetIndex();
        if (!guard)
            return;
        if (status(source, target) == TranslationPairStatus::installed)
            (*shared)(TranslationOutcome::success({}));
        else
            (*shared)(TranslationOutcome::failure(TranslationErrorKind::notInstalled,
                                                  QStringLiteral("语言包已安装，但该语言方向仍不可用")));
    });
    QObject::connect(job, &PackInstallJob::failed, m_context.get(), [job, guard, shared](const QString& message) {
        job->deleteLater();
        if (guard)
            (*shared)(TranslationOutcome::failure(TranslationErrorKind::other, message));
    });
}

std::vector<qint64> ApertiumTranslationEngine::pipelineProcessIds(const QString& source, const QString& target,
                                                                 TranslationChannel channel)
{
    std::vector<qint64> ids;
    const auto route = index()->route(source, target);
    if (!route)
        return ids;
    Lane& lane = laneFor(channel, *route);
    QSemaphore done;
    Lane* serving = &lane;
    lane.worker.start([&ids, &done, serving] {
        for (const auto& pipeline : serving->pipelines) {
            if (pipeline) {
                for (pid_t pid : pipeline->processIds())
                    ids.push_back(pid);
            }
        }
        done.release();
    });
    done.acquire();
    return ids;
}
