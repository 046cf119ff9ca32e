/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the event-loop thread. The handler writes
 * one byte into a nonblocking socket pair. A QSocketNotifier on the read end calls ReadPending,
 * which drains the bytes and emits ShutdownRequested once per byte. A process-wide atomic flag
 * lets only one object install at a time. Install saves the previous handlers, and Uninstall, also
 * run by the destructor, restores them before closing the sockets.
 */
#include "platform/shutdown_signals.h"

#include "platform/exit_watchdog.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// PreviousActions is indexed in parallel: PreviousActions[i] holds the action that was in place
// for HandledSignals[i].
const int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int SignalCount = sizeof(HandledSignals) / sizeof(HandledSignals[0]);

// The handler writes into index 1 and the notifier reads index 0; -1 marks a closed pair.
int SocketPair[2] = {-1, -1};
struct sigaction PreviousActions[SignalCount];
std::atomic<bool> InstanceInstalled{false};

// Async-signal-safe: one byte per signal; a full socket drops the byte, since
// a shut-down is already pending then.
void OnSignal(int)
{
    // The write may change errno, and the code that the signal interrupted may still be reading
    // it.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SocketPair[1], &byte, 1);
    errno = savedErrno;
    // The exit must end in time even when the event loop is held up.
    ExitWatchdog::Arm();
}

} // namespace

TShutdownSignals::TShutdownSignals(QObject *parent)
    : QObject(parent)
{
}

TShutdownSignals::~TShutdownSignals()
{
    Uninstall();
}

bool TShutdownSignals::Install()
{
    if (FInstalled)
        return true;
    bool expected = false;
    // The compare-exchange claims the process-wide slot atomically, so a second object gets false
    // rather than a second set of handlers.
    if (!InstanceInstalled.compare_exchange_strong(expected, true))
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SocketPair) != 0) {
        // Frees the slot so that a later Install can try again.
        InstanceInstalled = false;
        return false;
    }
    // Both ends are nonblocking: the handler's write fails instead of blocking on a full buffer,
    // and ReadPending's loop ends with EAGAIN once the socket is drained.
    for (const int fd : SocketPair)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    FNotifier = new QSocketNotifier(SocketPair[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TShutdownSignals::ReadPending);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by one of these signals are restarted instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < SignalCount; ++i)
        ::sigaction(HandledSignals[i], &action, &PreviousActions[i]);
    FInstalled = true;
    return true;
}

void TShutdownSignals::Uninstall()
{
    if (!FInstalled)
        return;
    // The previous handlers come back before the sockets close, so a later signal no longer
    // reaches OnSignal's write.
    for (int i = 0; i < SignalCount; ++i)
        ::sigaction(HandledSignals[i], &PreviousActions[i], nullptr);
    delete FNotifier;
    FNotifier = nullptr;
    for (int &fd : SocketPair) {
        ::close(fd);
        fd = -1;
    }
    FInstalled = false;
    // The slot is freed last, so another object can install only after this one is fully torn
    // down.
    InstanceInstalled = false;
}

void TShutdownSignals::ReadPending()
{
    char buffer[64];
    int received = 0;
    for (;;) {
        // Reads until the socket is empty. EINTR retries; EAGAIN, another error or end of stream
        // stops the loop.
        const ssize_t n = ::read(SocketPair[0], buffer, sizeof buffer);
        if (n > 0) {
            received += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // A receiver may delete this object while handling the first request.
    const QPointer<TShutdownSignals> self(this);
    // For example, three signals leave 3 bytes, so received is 3 and ShutdownRequested is emitted
    // three times, unless a receiver deletes this object first.
    for (int i = 0; i < received && self; ++i)
        emit ShutdownRequested();
}
