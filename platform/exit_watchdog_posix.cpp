/*
 * Implements the watchdog with a pipe and a detached thread. Arm writes one byte to the pipe. The
 * thread, blocked in poll, sets its deadline on the first byte and calls EndProcess once the grace
 * time has passed.
 */
#include "platform/exit_watchdog.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A pipe carries the arming: write() is what a signal handler may call.
int Pipe[2] = {-1, -1};
// Stays -1 until the thread is running, so Arm before Start, or after a failed pipe, does nothing.
std::atomic<int> WriteEnd{-1};
std::once_flag Started;

void Watch(std::chrono::milliseconds grace)
{
    bool armed = false;
    auto deadline = std::chrono::steady_clock::now();
    for (;;) {
        int timeout = -1; // sleeps until armed
        if (armed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                ExitWatchdog::EndProcess();
            timeout = int(left.count());
        }
        pollfd p{Pipe[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        char commands[64];
        const ssize_t n = ::read(Pipe[0], commands, sizeof commands);
        // Later bytes are drained but never push the deadline back.
        if (n > 0 && !armed) {
            armed = true;
            deadline = std::chrono::steady_clock::now() + grace;
        }
    }
}

} // namespace

namespace ExitWatchdog {

void Start(std::chrono::milliseconds grace)
{
    std::call_once(Started, [grace] {
        if (::pipe2(Pipe, O_CLOEXEC) != 0)
            return;
        ::fcntl(Pipe[1], F_SETFL, ::fcntl(Pipe[1], F_GETFL) | O_NONBLOCK);
        std::thread(Watch, grace).detach();
        WriteEnd.store(Pipe[1], std::memory_order_release);
    });
}

void Arm() noexcept
{
    const char command = 'A';
    const int fd = WriteEnd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    // write may change errno, and the code a signal handler interrupted still relies on it.
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t n = ::write(fd, &command, 1);
    errno = savedErrno;
}

} // namespace ExitWatchdog
