#include "platform/exit_watchdog.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// No signals here: arming happens on ordinary threads.
std::once_flag Started;
std::mutex StateLock;
std::condition_variable StateChanged;
bool Running = false;
bool Armed = false;

void Watch(std::chrono::milliseconds grace)
{
    std::unique_lock<std::mutex> lock(StateLock);
    for (;;) {
        StateChanged.wait(lock, [] { return Armed; });
        const auto deadline = std::chrono::steady_clock::now() + grace;
        if (StateChanged.wait_until(lock, deadline, [] { return !Armed; }))
            continue;
        lock.unlock();
        ExitWatchdog::EndProcess();
    }
}

void SetArmed(bool armed) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(StateLock);
        if (!Running)
            return;
        Armed = armed;
    } catch (...) {
        return;
    }
    StateChanged.notify_all();
}

} // namespace

namespace ExitWatchdog {

void Start(std::chrono::milliseconds grace)
{
    std::call_once(Started, [grace] {
        {
            std::lock_guard<std::mutex> lock(StateLock);
            Running = true;
        }
        std::thread(Watch, grace).detach();
    });
}

void Arm() noexcept
{
    SetArmed(true);
}

void Disarm() noexcept
{
    SetArmed(false);
}

} // namespace ExitWatchdog
