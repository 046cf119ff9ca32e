#pragma once

// The copy-and-run helper: puts a downloaded build in place of the client's
// executable once the old client has exited, then starts it. A separate
// program without Qt; the client only passes it two paths.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace copy_and_run {

using Path = std::filesystem::path;

enum ExitCode : int {
    ExitOk = 0,
    ExitSourceMissing = 1,
    ExitDestBusy = 2,
    ExitCopyFailed = 3,
    ExitStartFailed = 4,
};

// Argument 1 is the source, argument 2 the destination; a missing one is
// empty, further ones are ignored.
struct TArguments
{
    Path Source;
    Path Dest;
};
TArguments ArgumentsOf(const std::vector<Path> &afterProgram);

// Where the old executable waits while the new one is copied: beside it, so
// the move is a rename on the same file system.
Path AsidePathOf(const Path &dest);

// The log file: the program's own path with the extension ".log".
Path LogPathOf(const Path &program);

// What the helper does to files and processes. The real one is TSystemFiles;
// tests pass fakes.
class TFileOps
{
public:
    virtual ~TFileOps() = default;
    // A regular file (or a link to one) is there.
    virtual bool FileExists(const Path &path) = 0;
    // One attempt to take the destination out of the way by renaming it to
    // aside; false while a process still runs it or the rename fails.
    virtual bool MoveAside(const Path &dest, const Path &aside) = 0;
    // Puts the old executable back after a failed copy.
    virtual bool MoveBack(const Path &aside, const Path &dest) = 0;
    // Reads all of source, then creates dest (which must not exist) with
    // those bytes and the permissions of modeFrom, made executable. On
    // failure nothing it created is left behind.
    virtual bool Copy(const Path &source, const Path &dest, const Path &modeFrom) = 0;
    virtual void Remove(const Path &path) = 0;
    // Starts the file as a new detached program; true when it started.
    virtual bool Start(const Path &program) = 0;
    virtual void Pause(std::chrono::milliseconds span) = 0;
};

// How long the old client gets to exit: tries attempts, pause between two.
struct TRetry
{
    int Tries = 100;
    std::chrono::milliseconds Pause{100};
};

using TSay = std::function<void(const std::string &line)>;

// The whole run after the log is open: says each line through say and
// returns the exit code. The old executable is renamed aside rather than
// deleted, restored when the copy fails and removed only once the new one
// has started.
int RunCopyAndRun(const TArguments &args, TFileOps &ops, const TRetry &retry, const TSay &say);

// A path as UTF-8 text for the log (the bytes as given on POSIX).
std::string TextOf(const Path &path);

} // namespace copy_and_run
