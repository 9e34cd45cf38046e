#include "RuntimeDebugLogger.h"

#include "LogFiles.h"
#include "LogRedaction.h"
#include "core/AppPaths.h"
#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString logFileName = QStringLiteral("runtime-debug.log");

// Far more than any burst of real logging; beyond it the disk is not keeping
// up and queued lines would only eat memory.
constexpr size_t maxPendingLines = 200'000;

// Room the queue keeps between batches, so a caller seldom makes it grow
// while holding the lock.
constexpr size_t reservedJobs = 1024;

} // namespace

struct RuntimeDebugLogger::Worker {
    struct Job {
        QString category;
        QString message;
        std::function<void()> task; // empty for a plain line
    };

    QString filePath;
    QString directoryPath;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<Job> pending;
    size_t pendingLines = 0;
    bool busy = false;
    bool stopping = false;
    // Set at process exit: what is queued or still arrives is dropped and the
    // writer touches nothing more, since the statics it uses are going.
    std::atomic<bool> closed{false};
    // The writer waits for work and nobody has woken it yet: only then does a
    // caller pay for a wake-up.
    bool sleeping = false;
    std::atomic<std::uint64_t> wakeUps{0};
    std::thread thread;

    explicit Worker(QString path)
        : filePath(std::move(path))
        , directoryPath(QFileInfo(filePath).absolutePath())
    {
        pending.reserve(reservedJobs);
        thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void submit(Job job)
    {
        bool mustWake = false;
        {
            std::lock_guard lock(mutex);
            if (closed.load(std::memory_order_relaxed))
                return;
            if (!job.task) {
                if (pendingLines >= maxPendingLines)
                    return;
                ++pendingLines;
            }
            pending.push_back(std::move(job));
            mustWake = std::exchange(sleeping, false);
        }
        if (mustWake) {
            wakeUps.fetch_add(1, std::memory_order_relaxed);
            wake.notify_one();
        }
    }

    void run()
    {
        std::vector<Job> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                busy = false;
                if (pending.empty())
                    idle.notify_all();
                while (!stopping && pending.empty()) {
                    sleeping = true;
                    wake.wait(lock);
                }
                sleeping = false;
                if (pending.empty())
                    return; // stopping, and nothing left to write
                batch.swap(pending);
                pendingLines = 0;
                busy = true;
            }
            process(batch);
            batch.clear();
            batch.reserve(reservedJobs); // swapped in as the next queue
        }
    }

    // Consecutive lines go to the file in one append; every other operation
    // runs between them in submission order.
    void process(std::vector<Job>& batch)
    {
        QByteArray lines;
        for (Job& job : batch) {
            if (closed.load(std::memory_order_relaxed))
                return;
            if (!job.task) {
                lines += formatLine(job.category, job.message);
                continue;
            }
            appendLines(lines);
            job.task();
        }
        if (!closed.load(std::memory_order_relaxed))
            appendLines(lines);
    }

    static QByteArray formatLine(const QString& category, const QString& message)
    {
        QString escaped = message;
        escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        const QString line = QLatin1Char('[') + LogFiles::timeText() + QStringLiteral("] [") + category
            + QStringLiteral("] ") + LogRedaction::redactSensitiveContent(escaped) + QLatin1Char('\n');
        return line.toUtf8();
    }

    void ensureParentDirectory() { LogFiles::ensureDirectory(directoryPath); }

    void appendLines(QByteArray& lines)
    {
        if (lines.isEmpty())
            return;
        ensureParentDirectory();
        // A failed append loses these lines; what the file held stays.
        LogFiles::append(filePath, lines);
        lines.clear();
    }

    void reset()
    {
        ensureParentDirectory();
        try {
            AtomicFile::write(filePath, QByteArray(), AtomicFile::ownerReadWrite);
        } catch (const FileError&) {
        }
    }

    void exportCopy(const QString& destination)
    {
        ensureParentDirectory();
        const std::optional<QByteArray> contents = AtomicFile::read(filePath);
        // The destination is the user's choice: a link there leads where they meant.
        const QFileInfo chosen(destination);
        AtomicFile::write(chosen.isSymLink() ? chosen.symLinkTarget() : destination, contents.value_or(QByteArray()));
    }

    std::optional<QString> excerpt(qint64 maxBytes, qint64 maxLines)
    {
        ensureParentDirectory();
        if (maxBytes <= 0)
            return std::nullopt;
        QFile file(filePath);
        // What a link there points to never leaves the machine as the log.
        if (AtomicFile::isSymbolicLink(filePath) || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const qint64 size = file.size();
        if (size <= 0)
            return std::nullopt;
        // Only the tail is read: the log has no size limit.
        if (size > maxBytes && !file.seek(size - maxBytes))
            return std::nullopt;
        const QByteArray tail = file.read(std::min(size, maxBytes));
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return LogRedaction::uploadExcerptFromTail(tail, maxLines);
    }

    bool drain(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return idle.wait_for(lock, timeout, [this] { return pending.empty() && !busy; });
    }

    // Drops what is queued and returns once the writer has left the job it
    // was in; from then on it only sleeps.
    void close()
    {
        std::vector<Job> dropped;
        {
            std::unique_lock lock(mutex);
            closed.store(true, std::memory_order_relaxed);
            dropped.swap(pending);
            pendingLines = 0;
            idle.wait(lock, [this] { return !busy; });
        }
    }

    template <class T, class Work>
    QFuture<T> schedule(Work work)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        submit(Job{{}, {}, [promise, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<T>)
                    work();
                else
                    promise->addResult(work());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        }});
        return future;
    }
};

RuntimeDebugLogger::RuntimeDebugLogger(QString logFilePath)
    : m_worker(std::make_unique<Worker>(std::move(logFilePath)))
{
}

RuntimeDebugLogger::~RuntimeDebugLogger() = default;

RuntimeDebugLogger& RuntimeDebugLogger::shared()
{
    // Never destroyed: threads may still log while statics are torn down.
    // At exit the queue gets two seconds, then the writer is closed before
    // the statics it formats with go. Exit handlers run in reverse order of
    // registration, so the time stamp's statics (Qt's calendars) are made
    // before the handler is registered: made later by the writer, they were
    // destroyed while it still formatted a line, and it crashed.
    static RuntimeDebugLogger* const instance = [] {
        auto* logger = new RuntimeDebugLogger(AppPaths::standard().logFile(logFileName));
        (void)LogFiles::timeText();
        std::atexit([] {
            RuntimeDebugLogger& shared = RuntimeDebugLogger::shared();
            shared.drain(std::chrono::seconds(2));
            shared.m_worker->close();
        });
        return logger;
    }();
    return *instance;
}

QUrl RuntimeDebugLogger::logFileURL()
{
    return QUrl::fromLocalFile(AppPaths::standard().logFile(logFileName));
}

QUrl RuntimeDebugLogger::logDirectoryURL()
{
    return QUrl::fromLocalFile(AppPaths::standard().logsDirectory());
}

const QString& RuntimeDebugLogger::filePath() const
{
    return m_worker->filePath;
}

void RuntimeDebugLogger::post(const QString& category, const QString& message)
{
    m_worker->submit(Worker::Job{category, message, {}});
}

QFuture<void> RuntimeDebugLogger::log(const QString& category, const QString& message)
{
    Worker* worker = m_worker.get();
    return worker->schedule<void>([worker, category, message] {
        QByteArray line = Worker::formatLine(category, message);
        worker->appendLines(line);
    });
}

QFuture<void> RuntimeDebugLogger::reset()
{
    Worker* worker = m_worker.get();
    return worker->schedule<void>([worker] { worker->reset(); });
}

QFuture<void> RuntimeDebugLogger::exportCopy(const QString& destinationPath)
{
    Worker* worker = m_worker.get();
    return worker->schedule<void>([worker, destinationPath] { worker->exportCopy(destinationPath); });
}

QFuture<std::optional<QString>> RuntimeDebugLogger::remoteUploadExcerpt(qint64 maxBytes, qint64 maxLines)
{
    Worker* worker = m_worker.get();
    return worker->schedule<std::optional<QString>>([worker, maxBytes, maxLines] { return worker->excerpt(maxBytes, maxLines); });
}

std::uint64_t RuntimeDebugLogger::wakeUpCount() const
{
    return m_worker->wakeUps.load(std::memory_order_relaxed);
}

bool RuntimeDebugLogger::drain(std::chrono::milliseconds timeout)
{
    return m_worker->drain(timeout);
}
