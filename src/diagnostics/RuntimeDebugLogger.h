#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

// Owns "runtime-debug.log": stamps, redacts and appends one line per event on
// a serial worker thread of its own, so callers (audio threads included) never
// wait for the disk. Operations run one at a time in the order they were
// submitted; the returned futures can be awaited (co_await) or waited on.
class RuntimeDebugLogger {
public:
    explicit RuntimeDebugLogger(QString logFilePath);
    // Writes what is still queued, then stops the worker.
    ~RuntimeDebugLogger();
    RuntimeDebugLogger(const RuntimeDebugLogger&) = delete;
    RuntimeDebugLogger& operator=(const RuntimeDebugLogger&) = delete;

    // The one logger of the process, over the standard logs folder; created on
    // first use, never destroyed. At exit, queued lines get two seconds to be
    // written; later ones are dropped.
    static RuntimeDebugLogger& shared();
    // The standard log file and its folder, computed anew on every call.
    static QUrl logFileURL();
    static QUrl logDirectoryURL();

    const QString& filePath() const;

    // Queues one line and returns at once (debugLog's path). If the worker has
    // fallen far behind, the line is dropped rather than growing memory.
    void post(const QString& category, const QString& message);

    // One line, written before the future finishes.
    QFuture<void> log(const QString& category, const QString& message);
    // The file exists and is empty afterwards. Failures are ignored.
    QFuture<void> reset();
    // A byte-for-byte copy at `destinationPath` (empty when there is no log yet),
    // written atomically. A read or write failure finishes the future with FileError.
    QFuture<void> exportCopy(const QString& destinationPath);
    // The redacted, error-focused excerpt of the log's last `maxBytes` bytes;
    // none when the log holds nothing usable. Reads only the tail of the file.
    QFuture<std::optional<QString>> remoteUploadExcerpt(qint64 maxBytes = 12000, qint64 maxLines = 50);

    // Waits until everything submitted so far is done, or `timeout` passes.
    bool drain(std::chrono::milliseconds timeout);

    // How often a caller had to wake the sleeping writer (for tests and
    // benchmarks): lines that arrive while it is awake cost no wake-up.
    std::uint64_t wakeUpCount() const;

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};
