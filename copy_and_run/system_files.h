#pragma once

#include "copy_and_run/copy_and_run.h"

#include <string>

namespace copy_and_run {

// The real file and process operations.
// Windows: the old executable can be moved only when it can be opened for
// writing, which the system refuses while a process runs it; the new one is
// started through the shell's "open".
// POSIX: the old executable counts as in use while /proc shows a process
// running it (a rename alone would succeed at once); the new one is started
// detached in its own session.
class TSystemFiles : public TFileOps
{
public:
    bool FileExists(const Path &path) override;
    bool MoveAside(const Path &dest, const Path &aside) override;
    bool MoveBack(const Path &aside, const Path &dest) override;
    bool Copy(const Path &source, const Path &dest, const Path &modeFrom) override;
    void Remove(const Path &path) override;
    bool Start(const Path &program) override;
    void Pause(std::chrono::milliseconds span) override;
};

// Whether a process runs the file (POSIX; false where /proc is missing).
bool RunByAnyProcess(const Path &file);

// Full path of the running program; argv0 is the fallback.
Path OwnProgramPath(const Path &argv0);

// The helper's log, created anew (empty) on open. Writes are best effort:
// a log that cannot be written must not stop the update.
class TLogFile
{
public:
    explicit TLogFile(const Path &path);
    ~TLogFile();
    TLogFile(const TLogFile &) = delete;
    TLogFile &operator=(const TLogFile &) = delete;

    bool IsOpen() const;
    void WriteLine(const std::string &line);

private:
#ifdef _WIN32
    void *FHandle;
#else
    int FFd;
#endif
};

} // namespace copy_and_run
