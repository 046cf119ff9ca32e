#pragma once

#include <chrono>
#include <functional>

// Bounds an orderly exit: once armed, the process ends at the deadline
// whatever it is waiting for (a frozen server, a thread in a statement, a
// window), after the last words (the exit line) are written. Arming is for
// good: the process is ending. One per process; its thread sleeps until armed.
namespace ExitWatchdog {

// Starts the watchdog thread (once); grace is the time from Arm to the end.
void Start(std::chrono::milliseconds grace);
// Starts the countdown; async-signal-safe, callable from a signal handler.
// Nothing happens before Start.
void Arm() noexcept;
// What is done right before the process ends at the deadline; runs on the
// watchdog thread. Set and cleared under a lock, so whoever clears it knows
// it is not running then.
void SetLastWords(std::function<void()> lastWords);
void ClearLastWords();
// The deadline has passed: the last words, then the end with the process's
// exit status. Called by the watchdog thread.
[[noreturn]] void EndProcess();

} // namespace ExitWatchdog
