#include "platform/exit_watchdog.h"

#include "base/exit_status.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex LastWordsLock;
std::function<void()> LastWords;

} // namespace

namespace ExitWatchdog {

void SetLastWords(std::function<void()> lastWords)
{
    std::lock_guard<std::mutex> lock(LastWordsLock);
    LastWords = std::move(lastWords);
}

void ClearLastWords()
{
    std::lock_guard<std::mutex> lock(LastWordsLock);
    LastWords = nullptr;
}

void EndProcess()
{
    // Ends holding the lock: nobody may tear the last words down now.
    LastWordsLock.lock();
    if (LastWords) {
        try {
            LastWords();
        } catch (...) {
        }
    }
    std::_Exit(ProcessExitStatus());
}

} // namespace ExitWatchdog
