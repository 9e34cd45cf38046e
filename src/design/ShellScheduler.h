#pragma once

#include "core/Scheduler.h"

#include <memory>

// The scheduler of the items QML builds (window chrome, the security check's
// page): the application's own in the program, a virtual one in tests. Set
// by whoever owns the scenes; a Qt scheduler until then.
Scheduler& shellScheduler();
void setShellScheduler(std::shared_ptr<Scheduler> scheduler);
