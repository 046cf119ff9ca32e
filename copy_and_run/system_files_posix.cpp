/*
 * Implements TSystemFiles and TLogFile for POSIX with raw system calls. MoveAside refuses while
 * RunByAnyProcess finds a /proc entry whose exe link reaches the destination's device and inode,
 * because a plain rename would succeed under a running process. Copy reads the whole source into
 * memory first, then creates the destination exclusively and unlinks it on any failure. Start
 * spawns the program detached, with its standard streams on /dev/null.
 */
#include "copy_and_run/system_files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace copy_and_run {

namespace {

// A /proc entry counts only when its name is non-empty and made of decimal digits only: "1234"
// counts, "self" and "12a" do not.
bool IsPid(const char *name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

bool WriteAll(int fd, const char *data, size_t size)
{
    // Partial writes advance the pointer and loop. EINTR retries; any other error returns false.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(const Path &path, std::vector<char> &bytes)
{
    // O_NONBLOCK keeps open from waiting for a writer when the source is a FIFO; the S_ISREG check
    // below then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    // Anything but a regular file yields false with bytes left empty.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bytes.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool RunByAnyProcess(const Path &file)
{
    struct stat target;
    if (::stat(file.c_str(), &target) != 0)
        return false;
    // The /proc descriptor is kept so that fstatat can resolve each "<pid>/exe" relative to it.
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return false;
    DIR *proc = fdopendir(procFd);
    if (!proc) {
        ::close(procFd);
        return false;
    }
    bool running = false;
    // The scan stops at the first process found running the file.
    while (!running) {
        const dirent *process = readdir(proc);
        if (!process)
            break;
        if (!IsPid(process->d_name))
            continue;
        // d_name holds at most 255 bytes, so "<name>/exe" always fits in 300.
        char exePath[300];
        std::snprintf(exePath, sizeof exePath, "%s/exe", process->d_name);
        // Following the link reaches the executable even after a rename;
        // processes of other users or already gone are passed over.
        struct stat exe;
        if (fstatat(procFd, exePath, &exe, 0) == 0)
            running = exe.st_dev == target.st_dev && exe.st_ino == target.st_ino;
    }
    closedir(proc);
    return running;
}

bool TSystemFiles::FileExists(const Path &path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TSystemFiles::MoveAside(const Path &dest, const Path &aside)
{
    if (RunByAnyProcess(dest))
        return false;
    return ::rename(dest.c_str(), aside.c_str()) == 0;
}

bool TSystemFiles::MoveBack(const Path &aside, const Path &dest)
{
    return ::rename(aside.c_str(), dest.c_str()) == 0;
}

bool TSystemFiles::Copy(const Path &source, const Path &dest, const Path &modeFrom)
{
    std::vector<char> bytes;
    if (!ReadAll(source, bytes))
        return false;
    struct stat model;
    // For example, an old mode of 0640 becomes 0640 | 0100 | 0010 = 0750. When modeFrom cannot be
    // read, the mode starts from 0755.
    mode_t mode = ::stat(modeFrom.c_str(), &model) == 0 ? (model.st_mode & 0777) : 0755;
    // Whoever may read it may run it.
    mode |= S_IXUSR | ((mode & 0044) >> 2);
    // Exclusive: a link planted at the destination is not followed.
    const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // The result of close counts too, since close can report a deferred write error. On any
    // failure the partial file is unlinked.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(dest.c_str());
    return ok;
}

void TSystemFiles::Remove(const Path &path)
{
    ::unlink(path.c_str());
}

bool TSystemFiles::Start(const Path &program)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // Like a program the shell opens: no terminal streams of ours, default
    // signal handling, and a session of its own so that it outlives us.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attr, flags);

    // posix_spawn takes non-const char pointers, so argv[0] points into this mutable copy of the
    // full path.
    std::string path = program.native();
    char *argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn reports a failed exec as its result.
    const int result = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

void TSystemFiles::Pause(std::chrono::milliseconds span)
{
    struct timespec left;
    // For example, 1500 ms gives tv_sec 1 and tv_nsec 500000000.
    left.tv_sec = time_t(span.count() / 1000);
    left.tv_nsec = long(span.count() % 1000) * 1000000L;
    // nanosleep writes the time still left back into left, so an interrupted sleep resumes for
    // only the remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

Path OwnProgramPath(const Path &argv0)
{
    char buffer[PATH_MAX];
    // readlink does not add a terminator, so the length n is used and one byte of the buffer stays
    // spare.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        return Path(std::string(buffer, size_t(n)));
    std::error_code error;
    const Path absolute = std::filesystem::absolute(argv0, error);
    // If absolute fails, argv0 is returned unchanged.
    return error ? argv0 : absolute;
}

TLogFile::TLogFile(const Path &path)
    // Not through a link: the temporary folder may be shared with others.
    : FFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644))
{
}

TLogFile::~TLogFile()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TLogFile::IsOpen() const
{
    return FFd >= 0;
}

void TLogFile::WriteLine(const std::string &line)
{
    if (FFd < 0)
        return;
    const std::string text = line + "\n";
    // The result of WriteAll is ignored, because logging is best effort.
    WriteAll(FFd, text.data(), text.size());
}

} // namespace copy_and_run
