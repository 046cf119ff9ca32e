/*
 * Holds one process-wide exit status in an atomic, so any thread may record it.
 */
#include "base/exit_status.h"

#include <atomic>

namespace {
std::atomic<int> exitStatus{0};
}

void SetProcessExitStatus(int status)
{
    exitStatus.store(status);
}

int ProcessExitStatus()
{
    return exitStatus.load();
}
