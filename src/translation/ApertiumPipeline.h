#pragma once

#include "ApertiumFormat.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <sys/types.h>
#include <vector>

// One translation direction as a chain of long-lived Apertium processes, fed
// one NUL-terminated block at a time. Started on first use, restarted when a
// stage has died. Blocking; used only from the engine's worker thread.
class ApertiumPipeline {
public:
    ApertiumPipeline(std::vector<ApertiumFormat::Stage> stages, std::chrono::milliseconds blockTimeout);
    ApertiumPipeline(const ApertiumPipeline&) = delete;
    ApertiumPipeline& operator=(const ApertiumPipeline&) = delete;
    ~ApertiumPipeline();

    // The translation of `text`, or none with `error` set.
    std::optional<QString> translate(const QString& text, QString* error);
    // One block through the chain as it is (NUL included) and the raw output
    // before the next NUL; none with `error` set. Starts the chain when it is
    // not running; a block during which no byte moves for `timeout` has
    // timed out and stops it (translate() does the same with `blockTimeout`).
    std::optional<QByteArray> exchangeBlock(const QByteArray& block, std::chrono::milliseconds timeout, QString* error);
    bool isRunning() const { return !m_pids.empty(); }
    std::vector<pid_t> processIds() const { return m_pids; }
    void stop();
    // How far the resident memory of its processes has grown since the first
    // translation after its start, in bytes (0 before that).
    qint64 residentGrowth() const;

private:
    bool start(QString* error);
    bool allAlive();
    qint64 residentBytes() const;
    qint64 processorTicks() const; // user and system time of its processes
    // A cold chain spends a few seconds of processor time before its first
    // byte; eight timeouts' worth without one is a stage going round in circles.
    static constexpr qint64 kSpinningTimeouts = 8;
    enum class Exchange { ok, died, timedOut };
    Exchange exchange(const QByteArray& input, QByteArray* output, std::chrono::milliseconds timeout);
    // Starts the chain unless it runs whole, then exchanges `block`; a chain
    // that timed out or died is stopped. None, with `error` set, when it does
    // not start.
    std::optional<Exchange> sendBlock(const QByteArray& block, QByteArray* output, std::chrono::milliseconds timeout,
                                      QString* error);

    std::vector<ApertiumFormat::Stage> m_stages;
    std::chrono::milliseconds m_blockTimeout;
    std::vector<pid_t> m_pids;
    int m_input = -1;  // write end into the first stage
    int m_output = -1; // read end from the last stage
    std::optional<qint64> m_warmResident; // after the first block of this start
};
