#pragma once

#include "core/Scheduler.h"

#include <gtest/gtest.h>

#include <vector>

// Virtual time for tests: nothing fires until advance() moves the clock.
// advance() runs every due callback in time order, equal times first come
// first served, including callbacks that callbacks schedule within the window.
class VirtualScheduler final : public Scheduler {
public:
    VirtualScheduler();

    TimerHandle after(Duration delay, QObject* context, std::function<void()> callback) override;
    std::chrono::milliseconds monotonicNow() const override { return m_now; }
    QDateTime wallNow() const override;

    void advance(Duration by);
    // Later turns only: runs what is due now, without moving the clock.
    void runDue() { advance(Duration::zero()); }
    void setWallStart(const QDateTime& start) { m_wallStart = start; }
    size_t pendingCount() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        quint64 sequence;
        QPointer<QObject> context;
        bool hasContext;
        std::shared_ptr<SchedulerDetail::TimerState> state;
        std::function<void()> callback;
    };
    std::chrono::milliseconds m_now{1'000'000};
    QDateTime m_wallStart;
    quint64 m_sequence = 0;
    std::vector<Entry> m_entries;
};

// A fixture owning a VirtualScheduler.
class VirtualTimeTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
};
