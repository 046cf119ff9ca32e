/*
 * A stop flag with a mutex and condition variable. Waits test the caller's condition and the stop
 * flag under FWaitLock, and RequestStop and Wake notify under the same lock. A change made before
 * Wake is therefore never missed between the waiter's test and its sleep.
 */
#include "relay/relay_thread.h"

TRelayThread::TRelayThread(QObject *parent) : QThread(parent) {}

void TRelayThread::RequestStop()
{
    FStopRequested.store(true, std::memory_order_release);
    // Also sets QThread's own interruption flag for code that checks isInterruptionRequested.
    requestInterruption();
    Wake();
}

void TRelayThread::Wake()
{
    // Taking the lock orders the change before the waiter's next test.
    std::lock_guard<std::mutex> lock(FWaitLock);
    FWake.notify_all();
}

bool TRelayThread::WaitUntil(const std::function<bool()> &done, TClock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(FWaitLock);
    // The predicate form absorbs spurious wakeups and also returns when the deadline passes.
    FWake.wait_until(lock, deadline, [&] { return StopRequested() || done(); });
    // done() is tested once more, so the result reflects the condition, not why the wait ended;
    // after a stop it is false unless done() holds.
    return done();
}

bool TRelayThread::WaitUntil(const std::function<bool()> &done)
{
    std::unique_lock<std::mutex> lock(FWaitLock);
    FWake.wait(lock, [&] { return StopRequested() || done(); });
    return done();
}

bool TRelayThread::SleepUnlessTerminated(int milliseconds)
{
    // The condition is never true, so this waits the full time unless a stop ends it early.
    WaitUntil([] { return false; }, TClock::now() + std::chrono::milliseconds(milliseconds));
    return !StopRequested();
}
