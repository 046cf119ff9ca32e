/*
 * Implements the watchdog with a condition variable. A detached thread waits until Arm sets Armed,
 * sleeps for the grace time outside the lock, then calls EndProcess.
 */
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
    // The predicate catches an Arm that came before the thread began waiting.
    StateChanged.wait(lock, [] { return Armed; });
    lock.unlock();
    std::this_thread::sleep_for(grace);
    ExitWatchdog::EndProcess();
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
    // Locking can throw, which must not escape a noexcept function.
    try {
        std::lock_guard<std::mutex> lock(StateLock);
        if (!Running)
            return;
        Armed = true;
    } catch (...) {
        return;
    }
    StateChanged.notify_all();
}

} // namespace ExitWatchdog
