#include "platform/shared_open.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPid(const char *name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// The access mode from /proc/<pid>/fdinfo/<fd> ("flags:\t0100002", octal).
bool OpenForWriting(int procFd, const char *pid, const char *fd)
{
    char path[600];
    std::snprintf(path, sizeof path, "%s/fdinfo/%s", pid, fd);
    const int info = openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return false;
    char text[256];
    const ssize_t count = read(info, text, sizeof text - 1);
    close(info);
    if (count <= 0)
        return false;
    text[count] = '\0';
    for (const char *line = text; line; line = std::strchr(line, '\n')) {
        if (*line == '\n')
            ++line;
        if (std::strncmp(line, "flags:", 6) == 0) {
            const long mode = std::strtol(line + 6, nullptr, 8) & O_ACCMODE;
            return mode == O_WRONLY || mode == O_RDWR;
        }
    }
    return false;
}

// Whether a process of this user other than this one has the file with the
// given device and inode open for writing. Processes that end during the walk
// or whose fds we may not read are passed over.
bool HeldForWriting(dev_t device, ino_t inode)
{
    const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return false;
    DIR *proc = fdopendir(procFd);
    if (!proc) {
        close(procFd);
        return false;
    }
    const uid_t uid = geteuid();
    char self[32];
    std::snprintf(self, sizeof self, "%ld", long(getpid()));
    bool held = false;
    while (!held) {
        const dirent *process = readdir(proc);
        if (!process)
            break;
        if (!IsPid(process->d_name) || std::strcmp(process->d_name, self) == 0)
            continue;
        struct stat owner;
        if (fstatat(procFd, process->d_name, &owner, 0) != 0 || owner.st_uid != uid)
            continue;
        char fdPath[300];
        std::snprintf(fdPath, sizeof fdPath, "%s/fd", process->d_name);
        const int fdDirFd = openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDirFd < 0)
            continue;
        DIR *fds = fdopendir(fdDirFd);
        if (!fds) {
            close(fdDirFd);
            continue;
        }
        while (const dirent *entry = readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            // Following the link gives the open file itself, whatever path
            // the other process used.
            struct stat target;
            if (fstatat(fdDirFd, entry->d_name, &target, 0) != 0)
                continue;
            if (target.st_ino == inode && target.st_dev == device
                && OpenForWriting(procFd, process->d_name, entry->d_name)) {
                held = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return held;
}

} // namespace

bool HeldOpenForWritingElsewhere(const QString &path)
{
    struct stat info;
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return HeldForWriting(info.st_dev, info.st_ino);
}

bool OpenRegularFile(QFile &file, QString *reason)
{
    // A QFile opened from a descriptor forgets its name when it is closed.
    const QString name = file.fileName();
    // O_NONBLOCK: an open of a FIFO without a writer would wait for ever.
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (reason)
            *reason = QStringLiteral("打开文件\"%1\"失败：%2").arg(name, qt_error_string(errno));
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (reason)
            *reason = QStringLiteral("\"%1\"不是普通文件").arg(name);
        return false;
    }
    // Reads of a regular file never block, so the flag can stay.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (reason)
            *reason = QStringLiteral("打开文件\"%1\"失败：%2").arg(name, file.errorString());
        return false;
    }
    return true;
}

bool OpenDenyingWriters(QFile &file, QString *reason)
{
    const QString name = file.fileName();
    if (!OpenRegularFile(file, reason))
        return false;
    struct stat info;
    if (fstat(file.handle(), &info) == 0 && HeldForWriting(info.st_dev, info.st_ino)) {
        file.close();
        if (reason)
            *reason = QStringLiteral("文件\"%1\"正被其他程序写入").arg(name);
        return false;
    }
    return true;
}
