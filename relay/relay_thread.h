#pragma once

#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// A relay worker thread with a stop request that ends every wait at once.
// Waits sleep on a condition variable: an idle thread uses no CPU.
class TRelayThread : public QThread
{
    Q_OBJECT

public:
    using TClock = std::chrono::steady_clock;

    explicit TRelayThread(QObject *parent = nullptr);

    // Asks the thread to stop; it ends its current step and then its loop.
    void RequestStop();
    bool StopRequested() const { return FStopRequested.load(std::memory_order_acquire); }

    // Wakes the thread's current wait so it tests its condition again. Call it
    // after changing what the condition reads.
    void Wake();

    // Waits the given time; false at once when a stop is requested.
    bool SleepUnlessTerminated(int milliseconds);

    // How long the thread's connection may stay open without work (five
    // minutes); set before the thread starts.
    void SetIdleConnectionLife(std::chrono::milliseconds life) { FIdleConnectionLife = life; }
    std::chrono::milliseconds IdleConnectionLife() const { return FIdleConnectionLife; }

protected:
    // Waits until done() is true, a stop is requested, or the deadline passes;
    // returns done()'s last value. done() may take other locks, but no lock
    // may be held when calling Wake().
    bool WaitUntil(const std::function<bool()> &done, TClock::time_point deadline);
    bool WaitUntil(const std::function<bool()> &done);

private:
    std::chrono::milliseconds FIdleConnectionLife{300000};
    std::atomic<bool> FStopRequested{false};
    std::mutex FWaitLock;
    std::condition_variable FWake;
};
