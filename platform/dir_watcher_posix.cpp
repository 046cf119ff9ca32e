#include "platform/dir_watcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

TDirWatcher::TDirWatcher(QObject *parent) : QObject(parent) {}

TDirWatcher::~TDirWatcher()
{
    Stop();
}

bool TDirWatcher::Start(const QString &folder)
{
    Stop();
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0)
        return false;
    // Names and writes: IN_MODIFY reports every write to a growing file,
    // IN_ATTRIB a time stamp set by hand. The *_SELF events (and IN_IGNORED,
    // always sent) end the watch.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB
        | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(FFd, QFile::encodeName(folder).constData(), mask) < 0) {
        ::close(FFd);
        FFd = -1;
        return false;
    }
    FFolder = folder;
    FDevice = info.st_dev;
    FInode = info.st_ino;
    FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TDirWatcher::OnActivated);
    return true;
}

void TDirWatcher::Stop()
{
    if (FNotifier) {
        // May run inside the notifier's own signal.
        FNotifier->setEnabled(false);
        FNotifier->deleteLater();
        FNotifier = nullptr;
    }
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

bool TDirWatcher::Active() const
{
    return FFd >= 0;
}

bool TDirWatcher::StillAt() const
{
    if (FFd < 0)
        return false;
    struct stat info;
    return ::stat(QFile::encodeName(FFolder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && quint64(info.st_dev) == FDevice && quint64(info.st_ino) == FInode;
}

void TDirWatcher::OnActivated()
{
    // Drain everything queued: one notice per burst is enough for the owner.
    alignas(struct inotify_event) char buffer[16384];
    bool relevant = false;
    bool lost = false;
    ssize_t count;
    while (FFd >= 0 && (count = ::read(FFd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event)) + event->len;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                lost = true;
            else if (event->len == 0 || !FFilter || FFilter(QFile::decodeName(event->name)))
                relevant = true; // a nameless event (queue overflow) may hide anything
        }
    }
    if (lost) {
        Stop();
        emit Lost();
        return;
    }
    if (relevant)
        emit Changed();
}
