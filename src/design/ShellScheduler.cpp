/*
 * Holds one process-wide scheduler in a function-local static and makes a QtScheduler on the first
 * request that finds none.
 */
#include "design/ShellScheduler.h"

namespace {
std::shared_ptr<Scheduler>& shellSchedulerSlot()
{
    static std::shared_ptr<Scheduler> scheduler;
    return scheduler;
}
} // namespace

Scheduler& shellScheduler()
{
    std::shared_ptr<Scheduler>& slot = shellSchedulerSlot();
    if (!slot)
        slot = std::make_shared<QtScheduler>();
    return *slot;
}

// Null makes the next shellScheduler() call build a QtScheduler again.
void setShellScheduler(std::shared_ptr<Scheduler> scheduler)
{
    shellSchedulerSlot() = std::move(scheduler);
}
